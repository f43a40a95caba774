#pragma once

namespace juce
{
class AudioProcessorValueTreeState;
}

namespace tb
{
// The parameter values an ASSIST analysis works from, read when it starts.
struct AssistSettings
{
    float inputGainDb = 0.0f; // the present inputGain; the recording is taken before it
    double vuRefDb = -18.0;   // level of 0 VU, dBFS
    float targetGrDb = 4.0f;  // average gain reduction the search aims at, dB (positive)
    bool limit = false;
    float mix = 1.0f; // wet share, 0..1
};

// Target reduction of an assistDepth index: 2, 4 or 6 dB; any other index counts as 1.
float depthTargetDb (int assistDepthIndex) noexcept;

// Reads inputGain, vuRef, assistDepth, mode and mixWetDry from the processor's parameters.
AssistSettings readAssistSettings (juce::AudioProcessorValueTreeState& parameters);
} // namespace tb

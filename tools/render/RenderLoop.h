#pragma once

#include "LevelTrack.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace tb::render
{
struct HostSetup
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    int blockSize = 512;
    bool offline = true;
};

// Sets the bus layout, rate, block size and offline flag and calls prepareToPlay, in the order a
// host does. Returns one line when the processor refuses the layout, else an empty string.
juce::String prepareLikeAHost (juce::AudioProcessor& processor, const HostSetup& setup);

struct RenderCallbacks
{
    std::function<float()> gainReductionDb; // read after every block; may be empty
    std::function<void (double)> progress;  // fraction done, 0..1; may be empty
};

struct RenderResult
{
    juce::int64 numSamples = 0;
    int latencySamples = 0;
    LevelTrack track{1};
    float avgGrDb = 0.0f; // weighted by the input samples of each block
    float maxGrDb = 0.0f; // the deepest (most negative) value seen at a block end
    double wallSeconds = 0.0;
    juce::String error; // one line when writing failed
};

// Window of the level track: 10 ms.
int trackWindowFor (double sampleRate);

// Streams the reader through a prepared processor into the writer, block by block, as a host
// renders. The output is latency-compensated: the first latencySamples processed samples are
// dropped and as many zeros are fed after the input, so the output has the input's length and
// its sample k lines up with input sample k.
RenderResult renderThroughProcessor (juce::AudioProcessor& processor,
                                     juce::AudioFormatReader& reader,
                                     juce::AudioFormatWriter& writer,
                                     int blockSize,
                                     const RenderCallbacks& callbacks);
} // namespace tb::render

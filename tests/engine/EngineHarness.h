#pragma once

#include "Parameters.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tb::test
{
constexpr double kRate = 48000.0;

// Tells the processor its rate and block size, then prepares it: the order hosts use.
void prepareLikeHost (OptoProcessor& processor, double sampleRate, int blockSize);

// Sets a parameter from its plain value (dB, 0..100, choice index, 0/1) as a host would.
void setPlain (OptoProcessor& processor, const char* id, float plainValue);
float plainValue (OptoProcessor& processor, const char* id);

void processOnce (OptoProcessor& processor, juce::AudioBuffer<float>& block);

// Runs the input through the processor in blocks of blockSize and returns the output.
juce::AudioBuffer<float> render (OptoProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize);

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, float frequencyHz, float peak, double sampleRate = kRate);
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float peak, juce::int64 seed);

// Largest absolute difference between two equally sized buffers, over all channels.
float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// An OptoProcessor that records every latency it reports, in order.
class LatencyRecordingProcessor : public OptoProcessor
{
public:
    std::vector<int> reports;

protected:
    void reportLatency (int samples) override
    {
        reports.push_back (samples);
        OptoProcessor::reportLatency (samples);
    }
};
} // namespace tb::test

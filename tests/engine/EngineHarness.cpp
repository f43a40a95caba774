/*
 * Helpers shared by the engine tests. One prepares an OptoProcessor the way a host does, two set
 * and read parameters by plain value, and the rest process a single block or render a long buffer
 * in host-sized chunks. The others build deterministic sine and noise inputs and measure how far
 * two buffers differ. render works on a copy of its input and processes it in place, chunk by
 * chunk, so one processor carries its state across the chunks.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tb::test
{
void prepareLikeHost (OptoProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void setPlain (OptoProcessor& processor, const char* id, float plain)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The plain value goes through the parameter's own range mapping, because
    // setValueNotifyingHost takes a normalised 0..1 value; 12 dB of inputGain becomes that range's
    // fraction.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

float plainValue (OptoProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void processOnce (OptoProcessor& processor, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}

juce::AudioBuffer<float> render (OptoProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    juce::AudioBuffer<float> output (input);

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The last chunk may be shorter: 1000 samples in blocks of 300 run as 300, 300, 300 and
        // 100.
        const int n = std::min (blockSize, output.getNumSamples() - start);
        // The block refers to output's own channel memory from start onward, so the processor
        // writes straight into output.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        processOnce (processor, block);
    }

    return output;
}

juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, float frequencyHz, float peak, double sampleRate)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the sample index in double precision rather than being accumulated,
        // so it does not drift, and every channel gets the same value.
        const double phase = juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate;
        const auto value = static_cast<float> (peak * std::sin (phase));

        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, i, value);
    }

    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, float peak, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, peak * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;

    // Sizes come from a, so b must have at least as many channels and samples.
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return worst;
}
} // namespace tb::test

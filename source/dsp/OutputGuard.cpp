/*
 * Scans a finished block for runaway samples and zeroes any block that has them.
 */
#include "dsp/OutputGuard.h"

namespace tb
{

bool OutputGuard::hasRunaway (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
            if (isRunaway (samples[i]))
                return true;
    }
    return false;
}

void OutputGuard::silence (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    // AudioBuffer::clear does nothing to a buffer flagged clear, so such a buffer is zeroed by
    // hand first; clear then keeps the flag set.
    if (buffer.hasBeenCleared())
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), numSamples);

    buffer.clear();
}

} // namespace tb

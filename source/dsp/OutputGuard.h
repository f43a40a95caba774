#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace tb
{

// Checks a finished block: a sample that is not finite or larger in magnitude than 1000
// (about +60 dBFS) silences the whole block and runs a recovery action that re-prepares the
// chain. Audio thread; allocation-free unless the recovery allocates.
struct OutputGuard
{
    static constexpr float kTripLimit = 1000.0f;

    // Compares the magnitude's bit pattern, so NaN and infinity trip without relying on
    // floating-point comparisons (which fast-math builds may fold away).
    static bool isRunaway (float sample) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);
        return (bits & 0x7fffffffu) > kTripLimitBits;
    }

    // Scans every channel in order, every sample in order, and stops at the first trip.
    static bool hasRunaway (const juce::AudioBuffer<float>& buffer) noexcept;

    // Armed at the top of processBlock; inspects the buffer when it goes out of scope, on
    // every return path, and so sees the block exactly as the host will receive it.
    template <typename Recovery>
    class Scope
    {
    public:
        Scope (juce::AudioBuffer<float>& bufferToCheck, Recovery recoveryAction)
            : buffer (bufferToCheck)
            , recovery (std::move (recoveryAction))
        {
        }

        ~Scope()
        {
            if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
                return;

            if (hasRunaway (buffer))
            {
                silence (buffer);
                recovery();
            }
        }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        juce::AudioBuffer<float>& buffer;
        Recovery recovery;
    };

    // Zeroes every sample and marks the buffer clear. A buffer already marked clear is zeroed
    // as well: if it tripped, its flag no longer describes its samples.
    static void silence (juce::AudioBuffer<float>& buffer) noexcept;

private:
    static constexpr std::uint32_t kTripLimitBits = 0x447a0000u; // 1000.0f
};

} // namespace tb

#include "assist/AssistRecording.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tb
{
namespace
{
    std::uint32_t floatBits (float value) noexcept
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    float bitsFloat (std::uint32_t bits) noexcept
    {
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    int capacityFor (double baseRate) noexcept
    {
        const double samples = baseRate * AssistRecording::kCapacitySeconds;

        if (! (samples >= 2.0))
            return 1;

        return static_cast<int> (std::min (samples, static_cast<double> (INT_MAX / 2)));
    }
} // namespace

void AssistRecording::prepare (double baseRate)
{
    const auto newSize = static_cast<size_t> (capacityFor (baseRate));

    // Only preparation changes the size and the rate, and preparations do not overlap: reading
    // them here needs no lock. A preparation at the same rate (the output guard's recovery, on the
    // audio thread) only empties the recording and stops the capture, which a copy in progress
    // may see or not, so it never waits for one; any other changes the storage and the rate that
    // a copy reads together, under the lock.
    if (newSize == means.size() && baseRate == rate.load (std::memory_order_relaxed))
    {
        empty();
        return;
    }

    const std::lock_guard<std::mutex> hold (resizeLock);

    if (newSize != means.size())
    {
        means.assign (newSize, 0.0f);
        meanSquares.assign (newSize, 0.0f);
    }

    rate.store (baseRate, std::memory_order_release);
    empty();
}

void AssistRecording::empty() noexcept
{
    // Empty for whichever run is current; the run keeps its number.
    progress.fetch_and (kRunBits, std::memory_order_release);
    peakWord.fetch_and (kRunBits, std::memory_order_release);
    capturing.store (false, std::memory_order_release);
}

void AssistRecording::tap (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Acquire: a run's beginning writes its reset count and peak before it sets the flag.
    if (! capturing.load (std::memory_order_acquire))
        return;

    recordBlock (claimTap(), channels, numChannels, numSamples);
}

AssistRecording::TapClaim AssistRecording::claimTap() const noexcept
{
    return {progress.load (std::memory_order_acquire)};
}

void AssistRecording::recordBlock (TapClaim claim, const float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto run = runOf (claim.progress);
    const auto start = static_cast<int> (lowOf (claim.progress));
    // Only preparation resizes the vectors, and it never runs while the audio thread is here.
    const int capacity = static_cast<int> (means.size());

    if (numSamples <= 0 || numChannels <= 0 || start >= capacity)
        return;

    const int count = std::min (numSamples, capacity - start);
    const float* x0 = channels[0];
    const float* x1 = numChannels > 1 ? channels[1] : nullptr;
    const float scale = x1 != nullptr ? 0.5f : 1.0f;
    float* meanOut = means.data() + start;
    float* squareOut = meanSquares.data() + start;
    float blockPeak = 0.0f;

    // std::max keeps its first argument against a NaN: a NaN never raises the peak.
    for (int i = 0; i < count; ++i)
    {
        float sum = x0[i];
        float squares = x0[i] * x0[i];
        blockPeak = std::max (blockPeak, std::abs (x0[i]));

        if (x1 != nullptr)
        {
            sum += x1[i];
            squares += x1[i] * x1[i];
            blockPeak = std::max (blockPeak, std::abs (x1[i]));
        }

        meanOut[i] = sum * scale;
        squareOut[i] = squares * scale;
    }

    // The peak first: whoever reads the new count also sees the peak of what it counts.
    raisePeak (run, blockPeak);

    auto expected = claim.progress;
    progress.compare_exchange_strong (expected, pack (run, static_cast<std::uint32_t> (start + count)), std::memory_order_release, std::memory_order_relaxed);
}

void AssistRecording::raisePeak (std::uint32_t run, float blockPeak) noexcept
{
    auto current = peakWord.load (std::memory_order_relaxed);

    while (runOf (current) == run && blockPeak > bitsFloat (lowOf (current)))
        if (peakWord.compare_exchange_weak (current, pack (run, floatBits (blockPeak)), std::memory_order_relaxed))
            break;
}

void AssistRecording::begin() noexcept
{
    ++runNumber;
    peakWord.store (pack (runNumber, 0), std::memory_order_relaxed);
    progress.store (pack (runNumber, 0), std::memory_order_release);
    capturing.store (true, std::memory_order_release);
}

void AssistRecording::stop() noexcept
{
    capturing.store (false, std::memory_order_release);
}

int AssistRecording::capacity() const
{
    const std::lock_guard<std::mutex> hold (resizeLock);
    return static_cast<int> (means.size());
}

int AssistRecording::written() const noexcept
{
    return static_cast<int> (lowOf (progress.load (std::memory_order_acquire)));
}

float AssistRecording::peak() const noexcept
{
    return bitsFloat (lowOf (peakWord.load (std::memory_order_acquire)));
}

AssistRecording::Recording AssistRecording::snapshot (int maxCount) const
{
    Recording recording;
    const std::lock_guard<std::mutex> hold (resizeLock);
    const int count = std::max (0, std::min ({maxCount, written(), static_cast<int> (means.size())}));

    recording.means.assign (means.begin(), means.begin() + count);
    recording.meanSquares.assign (meanSquares.begin(), meanSquares.begin() + count);
    recording.peak = peak();
    recording.sampleRate = sampleRate();
    return recording;
}
} // namespace tb

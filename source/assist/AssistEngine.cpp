#include "assist/AssistEngine.h"

#include "assist/AssistWorker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tb
{
namespace
{
    constexpr double kDefaultLengthSeconds = 10.0;
    constexpr double kBeatsPerRun = 32.0; // eight bars of four beats
    constexpr double kMinTempoBpm = 1.0;
    constexpr double kShortestRunSeconds = 4.0;
    constexpr double kLongestRunSeconds = 12.0;
    constexpr double kMinLengthSeconds = 1.0;
    constexpr double kMaxLengthSeconds = 18.0;
    constexpr double kLongestWaitSeconds = 16.0; // the page gives up after 20 s
    constexpr double kMaxTimeoutSeconds = 18.0;
    constexpr double kMinimumRecordedSeconds = 1.0;
    constexpr float kClipLevel = 0.999f;
    constexpr double kSilenceDb = -50.0;
    constexpr double kPowerFloor = 1.0e-12;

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
        const double samples = baseRate * AssistEngine::kCapacitySeconds;

        if (! (samples >= 2.0))
            return 1;

        return static_cast<int> (std::min (samples, static_cast<double> (INT_MAX / 2)));
    }

    // Mean-square level of the raw input over the recording, dB.
    double meanSquareDb (const std::vector<float>& meanSquares) noexcept
    {
        double sum = 0.0;
        for (const float value : meanSquares)
            sum += static_cast<double> (value);

        const auto count = static_cast<double> (std::max<size_t> (meanSquares.size(), 1));
        return 10.0 * std::log10 (std::max (sum / count, kPowerFloor));
    }
} // namespace

AssistEngine::AssistEngine()
    : worker (std::make_unique<Worker>())
{
}

AssistEngine::~AssistEngine() = default;

void AssistEngine::prepare (double baseRate)
{
    const std::lock_guard<std::mutex> hold (resizeLock);
    rate.store (baseRate, std::memory_order_release);

    const auto size = static_cast<size_t> (capacityFor (baseRate));
    means.assign (size, 0.0f);
    meanSquares.assign (size, 0.0f);

    // Empty for whichever run is current; the run keeps its number.
    progress.fetch_and (kRunBits, std::memory_order_release);
    peakWord.fetch_and (kRunBits, std::memory_order_release);
    capturing.store (false, std::memory_order_release);
}

void AssistEngine::publishPlayHead (double tempoBpm, Transport transport) noexcept
{
    bpm.store (std::isfinite (tempoBpm) && tempoBpm > 0.0 ? tempoBpm : 0.0, std::memory_order_relaxed);
    transportState.store (transport, std::memory_order_relaxed);
}

void AssistEngine::tap (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Acquire: a run start writes its reset count and peak before it sets the flag.
    if (! capturing.load (std::memory_order_acquire))
        return;

    recordBlock (claimTap(), channels, numChannels, numSamples);
}

AssistEngine::TapClaim AssistEngine::claimTap() const noexcept
{
    return {progress.load (std::memory_order_acquire)};
}

void AssistEngine::recordBlock (TapClaim claim, const float* const* channels, int numChannels, int numSamples) noexcept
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

void AssistEngine::raisePeak (std::uint32_t run, float blockPeak) noexcept
{
    auto current = peakWord.load (std::memory_order_relaxed);

    while (runOf (current) == run && blockPeak > bitsFloat (lowOf (current)))
        if (peakWord.compare_exchange_weak (current, pack (run, floatBits (blockPeak)), std::memory_order_relaxed))
            break;
}

int AssistEngine::capacity() const
{
    const std::lock_guard<std::mutex> hold (resizeLock);
    return static_cast<int> (means.size());
}

int AssistEngine::written() const noexcept
{
    return static_cast<int> (lowOf (progress.load (std::memory_order_acquire)));
}

float AssistEngine::peak() const noexcept
{
    return bitsFloat (lowOf (peakWord.load (std::memory_order_acquire)));
}

bool AssistEngine::analysing() const noexcept
{
    return worker->busy();
}

AssistEngine::Recording AssistEngine::snapshot (int maxCount) const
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

void AssistEngine::start (double nowMs) noexcept
{
    double length = kDefaultLengthSeconds;
    const double tempo = hostBpm();

    if (tempo > kMinTempoBpm)
        length = std::clamp (kBeatsPerRun * 60.0 / tempo, kShortestRunSeconds, kLongestRunSeconds);

    lengthSeconds = std::clamp (length, kMinLengthSeconds, kMaxLengthSeconds);
    timeoutSeconds = std::clamp (std::min (2.0 * length, kLongestWaitSeconds), lengthSeconds, kMaxTimeoutSeconds);

    worker->abandon();
    ++runNumber;
    peakWord.store (pack (runNumber, 0), std::memory_order_relaxed);
    progress.store (pack (runNumber, 0), std::memory_order_release);
    startMs = nowMs;
    runState = 1;
    capturing.store (true, std::memory_order_release);
}

void AssistEngine::cancel() noexcept
{
    capturing.store (false, std::memory_order_release);
    worker->abandon();
    runState = 0;
}

AssistEngine::Poll AssistEngine::finish (int failureCode) noexcept
{
    runState = 0;
    Poll outcome;
    outcome.kind = Poll::Kind::failure;
    outcome.failureCode = failureCode;
    return outcome;
}

AssistEngine::Poll AssistEngine::poll (double nowMs, const AssistSettings& settings)
{
    if (runState != 1)
        return {};

    if (worker->busy())
    {
        auto result = worker->collect();

        if (! result.has_value())
            return {};

        runState = 0;
        Poll outcome;
        outcome.kind = Poll::Kind::result;
        outcome.result = *result;
        return outcome;
    }

    const int timeoutReason = transport() == Transport::stopped ? kTimedOutWaiting : kNoSignal;
    const int count = written();
    const double baseRate = sampleRate();

    if (count < static_cast<int> (lengthSeconds * baseRate))
    {
        if ((nowMs - startMs) / 1000.0 < timeoutSeconds)
            return {};

        if (count < static_cast<int> (kMinimumRecordedSeconds * baseRate))
        {
            capturing.store (false, std::memory_order_release);
            return finish (timeoutReason);
        }
    }

    capturing.store (false, std::memory_order_release);
    auto recording = snapshot (count);

    if (recording.peak >= kClipLevel)
        return finish (kClipping);

    if (meanSquareDb (recording.meanSquares) < kSilenceDb)
        return finish (kNoSignal);

    worker->launch (std::move (recording), settings);
    return {};
}
} // namespace tb

/*
 * Drives an ASSIST run from the message thread. start sizes the run from the host tempo and begins
 * the tape. Repeated poll calls wait until enough audio is recorded or the timeout passes, then
 * snapshot the recording, reject clipping or silence, and hand it to the worker. Later polls
 * collect the worker's result. state stays 1 through both listening and analysing, and finish
 * returns it to 0 with a failure. The tempo and transport are atomics written by the audio thread.
 */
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

    // Mean-square level of the raw input over the recording, dB.
    double meanSquareDb (const std::vector<float>& meanSquares) noexcept
    {
        double sum = 0.0;
        for (const float value : meanSquares)
            sum += static_cast<double> (value);

        // The max with 1 avoids dividing by zero on an empty recording, and kPowerFloor keeps
        // log10 finite: an empty or silent recording gives -120 dB.
        const auto count = static_cast<double> (std::max<size_t> (meanSquares.size(), 1));
        return 10.0 * std::log10 (std::max (sum / count, kPowerFloor));
    }
} // namespace

AssistEngine::AssistEngine()
    : worker (std::make_unique<Worker>())
{
}

AssistEngine::~AssistEngine() = default;

void AssistEngine::publishPlayHead (double tempoBpm, Transport transport) noexcept
{
    // A NaN, infinite or non-positive tempo is stored as 0, which start treats as no tempo.
    bpm.store (std::isfinite (tempoBpm) && tempoBpm > 0.0 ? tempoBpm : 0.0, std::memory_order_relaxed);
    transportState.store (transport, std::memory_order_relaxed);
}

bool AssistEngine::analysing() const noexcept
{
    return worker->busy();
}

void AssistEngine::start (double nowMs) noexcept
{
    double wanted = kDefaultLengthSeconds;
    const double tempo = hostBpm();

    // For example, at 120 bpm wanted is 32 * 60 / 120 = 16 s, clamped to 12. With no tempo it
    // stays 10 s.
    if (tempo > kMinTempoBpm)
        wanted = std::clamp (kBeatsPerRun * 60.0 / tempo, kShortestRunSeconds, kLongestRunSeconds);

    length = std::clamp (wanted, kMinLengthSeconds, kMaxLengthSeconds);
    // The timeout is never below the length. At 120 bpm it is min(24, 16) = 16 s, and with no
    // tempo it is min(20, 16) = 16 s.
    timeout = std::clamp (std::min (2.0 * wanted, kLongestWaitSeconds), length, kMaxTimeoutSeconds);

    // Tells any analysis still in progress to stop before the new recording begins.
    worker->abandon();
    startedMs = nowMs;
    state = 1;
    tape.begin();
}

void AssistEngine::cancel() noexcept
{
    tape.stop();
    worker->abandon();
    state = 0;
}

AssistEngine::Poll AssistEngine::finish (int failureCode) noexcept
{
    state = 0;
    Poll outcome;
    outcome.kind = Poll::Kind::failure;
    outcome.failureCode = failureCode;
    return outcome;
}

AssistEngine::Poll AssistEngine::poll (double nowMs, const AssistSettings& settings)
{
    if (state != 1)
        return {};

    if (worker->busy())
    {
        auto result = worker->collect();

        if (! result.has_value())
            return {};

        state = 0;
        Poll outcome;
        outcome.kind = Poll::Kind::result;
        outcome.result = *result;
        return outcome;
    }

    // With the transport stopped, too little audio counts as waiting for audio; otherwise it
    // counts as no signal.
    const int timeoutReason = transport() == Transport::stopped ? kTimedOutWaiting : kNoSignal;
    const int count = tape.written();
    const double baseRate = tape.sampleRate();

    // For example, at 48 kHz a 10 s run needs 480000 samples. Once the timeout passes with at
    // least one second recorded, the run goes on with what it has.
    if (count < static_cast<int> (length * baseRate))
    {
        if ((nowMs - startedMs) / 1000.0 < timeout)
            return {};

        if (count < static_cast<int> (kMinimumRecordedSeconds * baseRate))
        {
            tape.stop();
            return finish (timeoutReason);
        }
    }

    tape.stop();
    auto recording = tape.snapshot (count);

    if (recording.peak >= kClipLevel)
        return finish (kClipping);

    if (meanSquareDb (recording.meanSquares) < kSilenceDb)
        return finish (kNoSignal);

    // state stays 1, so later polls take the busy branch until the result arrives.
    worker->launch (std::move (recording), settings);
    return {};
}
} // namespace tb

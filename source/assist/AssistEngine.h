#pragma once

#include "assist/AssistRecording.h"
#include "assist/AssistSettings.h"

#include <atomic>
#include <memory>

namespace tb
{
// The control of one processor's ASSIST runs: it starts and cancels a run, times it out, checks
// the recording and hands it to the analysis on a worker thread, and relays what the host's play
// head says from the audio thread. The recording itself is recording(). Message thread, apart
// from publishPlayHead() and the recording's tap.
class AssistEngine
{
public:
    using Capture = AssistRecording::Capture;
    using Recording = AssistRecording::Recording;

    struct Result
    {
        int status = 0;
        float inputGainDb = 0.0f;
        float outputGainDb = 0.0f;
        float peakReduction = 0.0f;
        bool inputClamped = false;
        bool peakReductionAtMax = false;
        float reachedGrDb = 0.0f;
    };

    // What one poll of a run found.
    struct Poll
    {
        enum class Kind
        {
            nothing,
            failure,
            result
        };

        Kind kind = Kind::nothing;
        int failureCode = 0; // 1 no signal, 2 clipping, 3 timed out waiting for audio
        Result result;
    };

    static constexpr int kNoSignal = 1;
    static constexpr int kClipping = 2;
    static constexpr int kTimedOutWaiting = 3;

    enum class Transport
    {
        unknown,
        stopped,
        playing
    };

    AssistEngine();
    ~AssistEngine();

    AssistRecording& recording() noexcept { return tape; }
    const AssistRecording& recording() const noexcept { return tape; }

    // Audio thread, once per non-empty block: what the host's play head says (bpm 0: no tempo).
    void publishPlayHead (double bpm, Transport transport) noexcept;
    double hostBpm() const noexcept { return bpm.load (std::memory_order_relaxed); }
    Transport transport() const noexcept { return transportState.load (std::memory_order_relaxed); }

    // start() restarts a run in progress from an empty recording.
    void start (double nowMs) noexcept;
    void cancel() noexcept;
    // nowMs: the millisecond counter now; settings: the parameters, used if the analysis starts.
    Poll poll (double nowMs, const AssistSettings& settings);

    bool analysing() const noexcept;

    // The run in progress, or the last one.
    int runState() const noexcept { return state; } // 0 idle, 1 listening or analysing
    double lengthSeconds() const noexcept { return length; }
    double timeoutSeconds() const noexcept { return timeout; }
    double startMs() const noexcept { return startedMs; }

private:
    class Worker;

    Poll finish (int failureCode) noexcept;

    AssistRecording tape;

    double length = 10.0;
    double timeout = 12.0;
    double startedMs = 0.0;
    int state = 0;

    std::atomic<double> bpm{0.0};
    std::atomic<Transport> transportState{Transport::unknown};

    std::unique_ptr<Worker> worker;
};
} // namespace tb

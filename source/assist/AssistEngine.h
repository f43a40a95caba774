#pragma once

#include "assist/AssistSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tb
{
// The ASSIST recording of one processor and the state of its run. The audio thread records
// through tap(); the message thread starts, cancels and polls a run. The analysis runs on a
// worker thread over a copy of the recording, so preparation may resize the recording at any
// time.
class AssistEngine
{
public:
    // A finished recording as the analysis reads it.
    struct Capture
    {
        const float* means = nullptr;
        const float* meanSquares = nullptr;
        int count = 0;
        double sampleRate = 48000.0;
    };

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

    // A copy of the recording that owns its samples.
    struct Recording
    {
        std::vector<float> means;
        std::vector<float> meanSquares;
        float peak = 0.0f;
        double sampleRate = 48000.0;

        Capture capture() const noexcept { return {means.data(), meanSquares.data(), static_cast<int> (means.size()), sampleRate}; }
    };

    enum class Transport
    {
        unknown,
        stopped,
        playing
    };

    static constexpr double kCapacitySeconds = 14.0;

    AssistEngine();
    ~AssistEngine();

    // Preparation, with the new base rate: sizes the recording, empties it and stops the tap.
    // A run in progress keeps running and finds its recording emptied.
    void prepare (double baseRate);

    // Audio thread, once per non-empty block: what the host's play head says (bpm 0: no tempo).
    void publishPlayHead (double bpm, Transport transport) noexcept;

    // Audio thread, once per non-empty block, before the input gain: while a run listens,
    // appends the mean and the mean square of channels 0 and 1 of each sample. No lock, no
    // allocation.
    void tap (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The tap in its two halves: what the tap saw when it began, and the recording of the block
    // against it. A block claimed before a restart records nothing into the new run.
    struct TapClaim
    {
        std::uint64_t progress = 0;
    };
    TapClaim claimTap() const noexcept;
    void recordBlock (TapClaim claim, const float* const* channels, int numChannels, int numSamples) noexcept;

    // Message thread. start() restarts a run in progress from an empty recording.
    void start (double nowMs) noexcept;
    void cancel() noexcept;
    // nowMs: the millisecond counter now; settings: the parameters, used if the analysis starts.
    Poll poll (double nowMs, const AssistSettings& settings);

    // Message thread: the recording so far, at most maxCount samples, copied while preparation
    // is held off.
    Recording snapshot (int maxCount) const;

    int capacity() const;         // samples the recording holds at most
    int written() const noexcept; // samples recorded by this run (acquire)
    float peak() const noexcept;  // largest absolute raw input sample recorded by this run
    double sampleRate() const noexcept { return rate.load (std::memory_order_acquire); }
    bool analysing() const noexcept;
    double hostBpm() const noexcept { return bpm.load (std::memory_order_relaxed); }
    Transport transport() const noexcept { return transportState.load (std::memory_order_relaxed); }

    // Run fields, message thread only.
    double lengthSeconds = 10.0;
    double timeoutSeconds = 12.0;
    double startMs = 0.0;
    int runState = 0; // 0 idle, 1 a run is in progress (listening or analysing)

    std::atomic<bool> capturing{false};

private:
    class Worker;

    static constexpr std::uint64_t pack (std::uint32_t run, std::uint32_t low) noexcept { return (static_cast<std::uint64_t> (run) << 32) | low; }
    static constexpr std::uint32_t runOf (std::uint64_t word) noexcept { return static_cast<std::uint32_t> (word >> 32); }
    static constexpr std::uint32_t lowOf (std::uint64_t word) noexcept { return static_cast<std::uint32_t> (word); }
    static constexpr std::uint64_t kRunBits = 0xffffffff00000000ull;

    void raisePeak (std::uint32_t run, float blockPeak) noexcept;
    Poll finish (int failureCode) noexcept;

    // Held by preparation while it resizes and by snapshot() while it copies; never by the tap.
    mutable std::mutex resizeLock;
    std::vector<float> means;
    std::vector<float> meanSquares;

    // Count and peak each carry the number of the run they belong to (high 32 bits), so a tap
    // that began before a restart can neither advance the new run's count nor raise its peak.
    std::atomic<std::uint64_t> progress{0}; // run, samples recorded
    std::atomic<std::uint64_t> peakWord{0}; // run, bits of the peak as a float
    std::uint32_t runNumber = 0;            // message thread

    std::atomic<double> rate{48000.0};
    std::atomic<double> bpm{0.0};
    std::atomic<Transport> transportState{Transport::unknown};

    std::unique_ptr<Worker> worker;
};
} // namespace tb

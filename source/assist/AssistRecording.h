#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tb
{
// The ASSIST recording of one processor: per input sample, the mean and the mean square of
// channels 0 and 1 of the raw host block, while a run listens. The audio thread records through
// tap() and takes no lock; the message thread begins and stops a run and copies what was recorded.
class AssistRecording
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

    // A copy of the recording that owns its samples.
    struct Recording
    {
        std::vector<float> means;
        std::vector<float> meanSquares;
        float peak = 0.0f;
        double sampleRate = 48000.0;

        Capture capture() const noexcept { return {means.data(), meanSquares.data(), static_cast<int> (means.size()), sampleRate}; }
    };

    static constexpr double kCapacitySeconds = 14.0;

    // Preparation, on whichever thread prepares (the audio thread, when the output guard
    // recovers): sizes the recording for the base rate, empties it and stops the tap. At an
    // unchanged size it only empties, without waiting for a copy in progress: the copy reads
    // samples no tap writes until the message thread begins the next run.
    void prepare (double baseRate);

    // Audio thread, once per non-empty block, before the input gain: while listening, appends
    // one mean and one mean square per sample. No lock, no allocation.
    void tap (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The tap in its two halves: what the tap saw when it began, and the recording of the block
    // against it. A block claimed before a new run began records nothing into that run.
    struct TapClaim
    {
        std::uint64_t progress = 0;
    };
    TapClaim claimTap() const noexcept;
    void recordBlock (TapClaim claim, const float* const* channels, int numChannels, int numSamples) noexcept;

    // Message thread: an empty recording of a new run, listening; and the end of the listening.
    void begin() noexcept;
    void stop() noexcept;
    bool listening() const noexcept { return capturing.load (std::memory_order_acquire); }

    // Message thread: the recording so far, at most maxCount samples, copied while a resizing
    // preparation is held off.
    Recording snapshot (int maxCount) const;

    int capacity() const;         // samples the recording holds at most
    int written() const noexcept; // samples recorded by this run (acquire)
    float peak() const noexcept;  // largest absolute raw input sample recorded by this run
    double sampleRate() const noexcept { return rate.load (std::memory_order_acquire); }

private:
    static constexpr std::uint64_t pack (std::uint32_t run, std::uint32_t low) noexcept { return (static_cast<std::uint64_t> (run) << 32) | low; }
    static constexpr std::uint32_t runOf (std::uint64_t word) noexcept { return static_cast<std::uint32_t> (word >> 32); }
    static constexpr std::uint32_t lowOf (std::uint64_t word) noexcept { return static_cast<std::uint32_t> (word); }
    static constexpr std::uint64_t kRunBits = 0xffffffff00000000ull;

    void raisePeak (std::uint32_t run, float blockPeak) noexcept;
    void empty() noexcept;

    // Held by a preparation at a new rate and by snapshot() while it copies; never by the tap.
    mutable std::mutex resizeLock;
    std::vector<float> means;
    std::vector<float> meanSquares;

    // Count and peak each carry the number of the run they belong to (high 32 bits), so a tap
    // that began before a new run can neither advance its count nor raise its peak.
    std::atomic<std::uint64_t> progress{0}; // run, samples recorded
    std::atomic<std::uint64_t> peakWord{0}; // run, bits of the peak as a float
    std::uint32_t runNumber = 0;            // message thread

    std::atomic<bool> capturing{false};
    std::atomic<double> rate{48000.0};
};
} // namespace tb

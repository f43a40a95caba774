#pragma once

#include "Oversampler.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>

namespace tb
{
// Seven ready-built oversamplers (2x .. 128x) and the per-block choice of the active one.
// Everything here runs on the audio thread; only prepare() allocates.
class OsRack
{
public:
    static constexpr int kNumStages = 7;
    static constexpr int kMaxLiveStage = 4;
    static constexpr int kMaxRenderStage = 7;

    // What the rack needs from the processor that owns it.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual bool isRenderingOffline() const noexcept = 0;
        virtual void reportLatency (int samples) = 0;
    };

    // The raw plain values of osLive, osRender and osGlobal; they must outlive the rack.
    struct Sources
    {
        const std::atomic<float>* osLive = nullptr;
        const std::atomic<float>* osRender = nullptr;
        const std::atomic<float>* osGlobal = nullptr;
    };

    // The process-wide (live, render) stage pair that instances with osGlobal on follow.
    // Writers do not range-check, so every reader clamps.
    struct SharedPair
    {
        std::atomic<int> live{2};
        std::atomic<int> render{4};
    };

    static SharedPair& global() noexcept;

    // The stage count (0 = off .. 7 = 128x) a block should run at.
    static int wantedStage (float liveRaw, float renderRaw, float globalRaw, bool offline, const SharedPair& pair) noexcept;

    // Nearest integer, ties to even, of a latency in base-rate samples.
    static int roundLatency (float latency) noexcept;

    // The oversampler with numStages stages: the framework's maximum-quality equiripple FIR
    // chain with integer latency, computed by our faster implementation of the same filters.
    static std::unique_ptr<Oversampler> makeOversampler (int numChannels, int numStages);

    OsRack (Owner& owner, Sources sources) noexcept;

    // Rebuilds all seven oversamplers, selects the stage and reports its latency.
    void prepare (int channelCount, int maxBlock);

    // Once per non-empty block: follows the parameters, the offline flag and the shared pair,
    // resets a newly activated oversampler, reports the latency when the stage changed.
    int selectForBlock() noexcept;

    int latencySamples() const noexcept;
    int activeStage() const noexcept { return active; }
    int channelCount() const noexcept { return channels; }

    // The oversampler of the active stage, or nullptr when oversampling is off.
    Oversampler* activeOversampler() const noexcept;
    Oversampler* oversampler (int stage) const noexcept;

private:
    int currentWantedStage() const noexcept;

    Owner& owner;
    Sources sources;

    std::array<std::unique_ptr<Oversampler>, kNumStages> stages;
    int channels = 2;
    int active = 0;
    int reportedStage = -1;

    JUCE_DECLARE_NON_COPYABLE (OsRack)
};
} // namespace tb

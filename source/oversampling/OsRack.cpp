/*
 * Chooses and runs the oversampling stage for each block. wantedStage picks the live or offline
 * stage, from either the plug-in's own parameters or the process-wide pair. prepare builds one
 * oversampler per stage up front, so switching stages later only resets one. selectForBlock resets
 * a stage as it comes into use and reports latency to the owner only when the stage changes. Stage
 * 0 means no oversampling and has no oversampler.
 */
#include "OsRack.h"

#include <cmath>

namespace tb
{
OsRack::SharedPair& OsRack::global() noexcept
{
    static SharedPair pair;
    return pair;
}

int OsRack::wantedStage (float liveRaw, float renderRaw, float globalRaw, bool offline, const SharedPair& pair) noexcept
{
    int live = 0;
    int render = 0;

    // A global value of 0.5 or more follows the shared pair. Below that, the own parameters are
    // truncated, so a raw 2.9 gives stage 2.
    if (globalRaw >= 0.5f)
    {
        live = pair.live.load();
        render = pair.render.load();
    }
    else
    {
        live = static_cast<int> (liveRaw);
        render = static_cast<int> (renderRaw);
    }

    // Both sources are clamped here, so a pair adopted unclamped from the store still yields a
    // stage that exists.
    live = juce::jlimit (0, kMaxLiveStage, live);
    render = juce::jlimit (0, kMaxRenderStage, render);
    return offline ? render : live;
}

int OsRack::roundLatency (float latency) noexcept
{
    // std::nearbyint honours the default round-to-nearest-even mode.
    return static_cast<int> (std::nearbyint (latency));
}

std::unique_ptr<Oversampler> OsRack::makeOversampler (int numChannels, int numStages)
{
    return std::make_unique<Oversampler> (static_cast<size_t> (numChannels), static_cast<size_t> (numStages));
}

OsRack::OsRack (Owner& ownerToUse, Sources sourcesToUse) noexcept
    : owner (ownerToUse)
    , sources (sourcesToUse)
{
}

void OsRack::prepare (int channelCount, int maxBlock)
{
    channels = channelCount;

    for (int k = 1; k <= kNumStages; ++k)
    {
        auto os = makeOversampler (channels, k);
        os->initProcessing (static_cast<size_t> (maxBlock));
        os->reset();
        stages[static_cast<size_t> (k - 1)] = std::move (os);
    }

    active = 0;
    const int s = currentWantedStage();

    if (s != 0)
        stages[static_cast<size_t> (s - 1)]->reset();

    active = s;
    // Recording the reported stage here keeps the first selectForBlock from reporting the same
    // latency again.
    reportedStage = s;
    owner.reportLatency (latencySamples());
}

int OsRack::selectForBlock() noexcept
{
    const int s = currentWantedStage();

    // A stage coming into use is reset so its filters do not carry state from when it last ran.
    // Staying on the same stage keeps that state.
    if (s != 0 && s != active)
        if (auto* os = oversampler (s))
            os->reset();

    active = s;

    if (s != reportedStage)
    {
        reportedStage = s;
        owner.reportLatency (latencySamples());
    }

    return s;
}

int OsRack::latencySamples() const noexcept
{
    if (auto* os = activeOversampler())
        return roundLatency (os->getLatencyInSamples());

    return 0;
}

Oversampler* OsRack::activeOversampler() const noexcept
{
    return oversampler (active);
}

Oversampler* OsRack::oversampler (int stage) const noexcept
{
    // Stage 0 and any out-of-range stage return nullptr, which makes latencySamples 0.
    if (stage < 1 || stage > kNumStages)
        return nullptr;

    return stages[static_cast<size_t> (stage - 1)].get();
}

int OsRack::currentWantedStage() const noexcept
{
    return wantedStage (sources.osLive->load(), sources.osRender->load(), sources.osGlobal->load(), owner.isRenderingOffline(), global());
}
} // namespace tb

/*
 * Tests how the oversampling stage is chosen, how latency is rounded, how oversamplers are built,
 * and how the processor switches stages and reports latency. A stage number n means a factor of
 * 2^n, so 2 is 4x and 4 is 16x. The stage comes from the instance's live, render and global
 * values, or from the process-wide pair in `OsRack::global()` when global is on. Because that pair
 * is shared by every test in the process, `SharedPairGuard` puts it back to its defaults of 2 and
 * 4.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace tb::test;
using tb::OsRack;

namespace
{
// The block size used to prepare the processor, for the silent blocks, and for `latencyOfStage`'s
// oversamplers, so that expected and reported latencies come from the same block size.
constexpr int kBlock = 256;

// Keeps the process-wide shared pair at its defaults outside the test that changes it.
class SharedPairGuard
{
public:
    SharedPairGuard() = default;
    // Runs at scope exit even when an ASSERT returns early, so a failing test still leaves the
    // defaults (live 2, render 4) that the other tests' "4x live, 16x render" expectations rely
    // on.
    ~SharedPairGuard()
    {
        OsRack::global().live = 2;
        OsRack::global().render = 4;
    }
};

// A zeroed two-channel block; `clear()` is needed because a new `juce::AudioBuffer` does not zero
// its samples.
juce::AudioBuffer<float> silence (int numSamples)
{
    juce::AudioBuffer<float> block (2, numSamples);
    block.clear();
    return block;
}

void processSilence (OptoProcessor& processor, int numSamples = kBlock)
{
    auto block = silence (numSamples);
    processOnce (processor, block);
}

// The latency the processor should report for a stage. It builds a fresh two-channel oversampler,
// prepares it for `kBlock`, and rounds its latency the same way the processor does. For example,
// stage 2 gives a 4x oversampler's latency.
int latencyOfStage (int stage)
{
    // Stage 0 is no oversampling, so nothing is built and the latency is zero.
    if (stage == 0)
        return 0;
    // The compensation delay that makes the latency whole is set up by initProcessing.
    auto os = OsRack::makeOversampler (2, stage);
    os->initProcessing (kBlock);
    return OsRack::roundLatency (os->getLatencyInSamples());
}
} // namespace

// Each row has the instance's plain values, the host's offline flag, the shared pair, and the
// stage expected. A global value of 0.5 or more switches to the pair, and 0.49 does not. Values
// are truncated toward zero (3.9 gives 3) and then clamped: live to 0..4, render to 0..7. For
// example, pair 9/-3 with global on gives 4 live and 0 rendering, and own values 9/12 give 4 and
// 7.
TEST (OsRackChoice, StageFollowsLiveRenderGlobalAndClamps)
{
    const struct
    {
        float live, render, global;
        bool offline;
        int pairLive, pairRender;
        int expected;
    } rows[] = {
        {2, 4, 0, false, 2, 4, 2},    // defaults, playing
        {2, 4, 0, true, 2, 4, 4},     // defaults, rendering
        {0, 7, 0, false, 2, 4, 0},    // live off
        {0, 7, 0, true, 2, 4, 7},     // render 128x
        {3.9f, 1, 0, false, 2, 4, 3}, // truncated toward zero
        {0, 7, 1, false, 2, 4, 2},    // global on: the pair's defaults win
        {0, 7, 1, true, 2, 4, 4},
        {0, 0, 1, false, 9, -3, 4},   // pair out of range: live clamped to 16x
        {4, 7, 1, true, 9, -3, 0},    // render clamped to off
        {0, 0, 0.5f, false, 3, 6, 3}, // 0.5 counts as on
        {1, 1, 0.49f, true, 3, 6, 1},
        {9, 12, 0, false, 2, 4, 4}, // own values are clamped as well
        {9, 12, 0, true, 2, 4, 7},
        {-2, -1, 0, true, 2, 4, 0},
    };

    for (const auto& row : rows)
    {
        // A local pair for each row, so this test never touches the process-wide one.
        OsRack::SharedPair pair;
        pair.live = row.pairLive;
        pair.render = row.pairRender;
        EXPECT_EQ (OsRack::wantedStage (row.live, row.render, row.global, row.offline, pair), row.expected)
            << row.live << " " << row.render << " " << row.global << " " << row.offline << " pair "
            << row.pairLive << "/" << row.pairRender;
    }
}

// Rounds to the nearest whole sample, and exact halves go to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. A value just under a whole, such as 40.99998, still gives 41.
TEST (OsRackChoice, LatencyRoundsToNearestWithTiesToEven)
{
    const struct
    {
        float latency;
        int expected;
    } rows[] = {{0.0f, 0}, {2.5f, 2}, {3.5f, 4}, {6.4999f, 6}, {6.5001f, 7}, {41.0f, 41}, {40.99998f, 41}};

    for (const auto& row : rows)
        EXPECT_EQ (OsRack::roundLatency (row.latency), row.expected) << row.latency;
}

// The framework's constructor builds up to four stages; ours must give the same filters.
TEST (OsRackBuild, StageByStageEqualsTheFrameworkConstructor)
{
    // One noise input is copied into both paths, so any difference comes from the filters alone.
    const auto input = makeNoise (2, 512, 0.5f, 7);

    // Only up to four stages, because the framework's constructor builds no more, so higher
    // factors cannot be compared this way.
    for (int stages = 1; stages <= 4; ++stages)
    {
        SCOPED_TRACE (testing::Message() << stages << " stages");
        // Half-band equiripple FIR, with maximum quality and integer latency switched on, is the
        // configuration `makeOversampler` has to reproduce.
        juce::dsp::Oversampling<float> framework (2, static_cast<size_t> (stages), juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        auto ours = OsRack::makeOversampler (2, stages);
        framework.initProcessing (512);
        ours->initProcessing (512);

        EXPECT_EQ (ours->getOversamplingFactor(), framework.getOversamplingFactor());
        EXPECT_EQ (ours->getLatencyInSamples(), framework.getLatencyInSamples());

        // Separate copies, because upsampling and downsampling both work in place on each path's
        // own buffer.
        juce::AudioBuffer<float> a (input), b (input);
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        auto upA = framework.processSamplesUp (blockA);
        auto upB = ours->processSamplesUp (blockB);
        // An ASSERT, so the loop below never indexes past the shorter upsampled block.
        ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
        // Exact equality, not a tolerance: identical filters must give bit-identical samples.
        for (size_t i = 0; i < upA.getNumSamples(); ++i)
            ASSERT_EQ (upA.getSample (0, static_cast<int> (i)), upB.getSample (0, static_cast<int> (i)));

        // Downsampling writes back into `a` and `b` through the blocks, which is why the buffers
        // themselves are compared afterwards.
        framework.processSamplesDown (blockA);
        ours->processSamplesDown (blockB);
        EXPECT_EQ (maxAbsDifference (a, b), 0.0f);
    }
}

TEST (OsRackBuild, EveryOversamplerHasAWholeSampleLatency)
{
    // Covers every stage the rack offers, including those beyond the framework constructor's four.
    for (int stages = 1; stages <= OsRack::kNumStages; ++stages)
    {
        auto os = OsRack::makeOversampler (2, stages);
        os->initProcessing (kBlock);
        const float latency = os->getLatencyInSamples();
        // Prints each factor's raw latency so the test log shows how near to whole it is.
        std::printf ("  %3dx: latency %.6f base-rate samples\n", 1 << stages, static_cast<double> (latency));
        EXPECT_EQ (os->getOversamplingFactor(), static_cast<size_t> (1) << stages);
        // The latency must be within a thousandth of a whole sample, so rounding it loses nothing
        // audible.
        EXPECT_NEAR (latency, std::round (latency), 1.0e-3f) << (1 << stages) << "x";
        // At most 255 samples, as the failure message ties the latency to the size of the dry
        // ring.
        EXPECT_LE (OsRack::roundLatency (latency), 255) << "fits the dry ring";
    }
}

TEST (OsRackBuild, OversamplersHaveTheLayoutsChannelCount)
{
    // For both mono and stereo, a processor is laid out and prepared. Then the rack and each
    // oversampler of every stage must carry exactly that layout's channel count.
    for (const auto& layout : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        OptoProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout ({{layout}, {layout}}));
        prepareLikeHost (processor, kRate, kBlock);

        const auto expected = static_cast<size_t> (layout.size());
        EXPECT_EQ (processor.oversampling().channelCount(), layout.size());
        for (int stage = 1; stage <= OsRack::kNumStages; ++stage)
            EXPECT_EQ (processor.oversampling().oversampler (stage)->numChannels, expected) << stage;
    }
}

// Switching `setNonRealtime` takes effect at the next processed block, not at the call. Each of
// the three stage changes (the prepare, going offline, going back) is reported once, in that
// order.
TEST (OsRackInProcessor, DefaultsRun4xLiveAnd16xOffline)
{
    LatencyRecordingProcessor processor;
    prepareLikeHost (processor, kRate, kBlock);
    EXPECT_EQ (processor.oversampling().activeStage(), 2);
    EXPECT_EQ (processor.getLatencySamples(), latencyOfStage (2));

    // Rendering offline makes the render value choose the stage, and its default 4 means 16x.
    processor.setNonRealtime (true);
    processSilence (processor);
    EXPECT_EQ (processor.oversampling().activeStage(), 4);
    EXPECT_EQ (processor.getLatencySamples(), latencyOfStage (4));

    processor.setNonRealtime (false);
    processSilence (processor);
    EXPECT_EQ (processor.oversampling().activeStage(), 2);
    EXPECT_EQ (processor.getLatencySamples(), latencyOfStage (2));

    EXPECT_EQ (processor.reports, (std::vector<int>{latencyOfStage (2), latencyOfStage (4), latencyOfStage (2)}));
}

TEST (OsRackInProcessor, LiveOffMeansNoLatency)
{
    // With live at 0, the processor runs without an oversampler and so reports no latency.
    OptoProcessor processor;
    setPlain (processor, "osLive", 0.0f);
    prepareLikeHost (processor, kRate, kBlock);
    EXPECT_EQ (processor.oversampling().activeStage(), 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (OsRackInProcessor, GlobalOnFollowsTheSharedPairClamped)
{
    // Declared first, so it is destroyed last and restores the pair after every write below.
    SharedPairGuard restore;
    OptoProcessor processor;
    setPlain (processor, "osLive", 0.0f);
    setPlain (processor, "osRender", 7.0f);
    setPlain (processor, "osGlobal", 1.0f);
    // The instance's own live 0 and render 7 would give off and 128x. With global on, they are
    // ignored in favour of the pair.
    prepareLikeHost (processor, kRate, kBlock);

    // Nothing has changed the pair: 4x live, 16x render, whatever the instance's own values.
    EXPECT_EQ (processor.oversampling().activeStage(), 2);
    processor.setNonRealtime (true);
    processSilence (processor);
    EXPECT_EQ (processor.oversampling().activeStage(), 4);

    // The pair is read again at each block, so a change here shows at the next `processSilence`.
    // Live 9 clamps to 4, and render -3 clamps to 0.
    OsRack::global().live = 9;
    OsRack::global().render = -3;
    processSilence (processor);
    EXPECT_EQ (processor.oversampling().activeStage(), 0);
    EXPECT_EQ (processor.getLatencySamples(), 0);

    // Back to live: the pair's live 9, clamped to stage 4, now applies, along with its latency.
    processor.setNonRealtime (false);
    processSilence (processor);
    EXPECT_EQ (processor.oversampling().activeStage(), 4);
    EXPECT_EQ (processor.getLatencySamples(), latencyOfStage (4));

    // Switching global off returns to the instance's own (live off) choice at the next block.
    setPlain (processor, "osGlobal", 0.0f);
    processSilence (processor);
    EXPECT_EQ (processor.oversampling().activeStage(), 0);
}

// Each prepare reports its latency whatever the stage. During processing, a report happens only at
// the first block that changes the stage, and never at a block with no samples or no channels.
TEST (OsRackInProcessor, LatencyIsReportedOnEveryPrepareAndOnStageChangesOnly)
{
    LatencyRecordingProcessor processor;
    prepareLikeHost (processor, kRate, kBlock);
    prepareLikeHost (processor, kRate, kBlock);
    EXPECT_EQ (processor.reports.size(), 2u) << "two prepares, two reports";

    processSilence (processor);
    processSilence (processor);
    EXPECT_EQ (processor.reports.size(), 2u) << "same stage, no report";

    setPlain (processor, "osLive", 3.0f);
    processSilence (processor);
    processSilence (processor);
    ASSERT_EQ (processor.reports.size(), 3u) << "a change reports once";
    EXPECT_EQ (processor.reports.back(), latencyOfStage (3));

    setPlain (processor, "osLive", 4.0f);
    // A block of zero samples, then below one of zero channels. Neither applies the pending change
    // to 16x, so the count stays at three.
    processSilence (processor, 0);
    juce::AudioBuffer<float> noChannels (0, kBlock);
    processOnce (processor, noChannels);
    EXPECT_EQ (processor.reports.size(), 3u) << "empty blocks never report";

    // One sample is enough to switch to stage 4 and report its latency.
    processSilence (processor, 1);
    ASSERT_EQ (processor.reports.size(), 4u);
    EXPECT_EQ (processor.reports.back(), latencyOfStage (4));
}

// 8x -> 2x -> 8x: the 8x oversampler is reset when it becomes active again, so nothing of the
// signal it held before comes out after the switch back.
TEST (OsRackInProcessor, ReactivatedOversamplerStartsFromSilence)
{
    // Stage 3 (8x) is the one left full of noise and later reactivated.
    OptoProcessor processor;
    setPlain (processor, "osLive", 3.0f);
    prepareLikeHost (processor, kRate, kBlock);

    auto loud = makeNoise (2, kBlock, 0.8f, 3);
    processOnce (processor, loud); // ends with the 8x filters full of noise

    // One second of silence at 2x lets the cell's own state (DC blockers, 5 Hz) die away.
    setPlain (processor, "osLive", 1.0f);
    // The silence is fed in `kBlock`-sized pieces, as a host would feed it.
    render (processor, silence (48000), kBlock);

    setPlain (processor, "osLive", 3.0f);
    auto after = silence (kBlock);
    processOnce (processor, after);
    EXPECT_EQ (processor.oversampling().activeStage(), 3);
    // A level under 1e-6 on channel 0 shows that no trace of the earlier noise left the reset 8x
    // filters.
    EXPECT_LT (after.getMagnitude (0, kBlock), 1.0e-6f);
}

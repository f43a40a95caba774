#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tb::test;

namespace
{
constexpr int kBlock = 256;

// A processor in the middle of things: ramps running, cell reducing, dry ring full.
void driveIntoAMessyState (OptoProcessor& processor)
{
    setPlain (processor, "mixWetDry", 0.7f);
    prepareLikeHost (processor, kRate, kBlock);
    render (processor, makeSine (2, 9600, 1000.0f, 0.9f), kBlock);
    setPlain (processor, "inputGain", 9.0f);
    setPlain (processor, "peakReduction", 60.0f);
    render (processor, makeSine (2, kBlock, 1000.0f, 0.9f), kBlock);
}
} // namespace

// A bad sample anywhere in the finished block silences it, and the next block runs from a
// freshly prepared chain: same output as a processor prepared just now with the same values.
TEST (GuardInProcessor, RunawayBlockIsSilencedAndTheChainStartsAfresh)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const struct
    {
        const char* label;
        int numChannels, channel, sample;
        float value;
    } rows[] = {
        {"NaN in the last sample of the last channel", 2, 1, kBlock - 1, nan},
        {"+inf in the first sample", 2, 0, 0, inf},
        {"-inf mid-block", 2, 1, 100, -inf},
        {"runaway level", 2, 0, 50, 1.0e6f},
        {"NaN in a third channel the chain never touches", 3, 2, 10, nan},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        OptoProcessor processor;
        driveIntoAMessyState (processor);

        auto bad = makeSine (row.numChannels, kBlock, 1000.0f, 0.5f);
        bad.setSample (row.channel, row.sample, row.value);
        processOnce (processor, bad);

        for (int c = 0; c < bad.getNumChannels(); ++c)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ (bad.getSample (c, i), 0.0f) << "channel " << c << ", sample " << i;

        OptoProcessor fresh;
        setPlain (fresh, "mixWetDry", 0.7f);
        setPlain (fresh, "inputGain", 9.0f);
        setPlain (fresh, "peakReduction", 60.0f);
        prepareLikeHost (fresh, kRate, kBlock);

        const auto next = makeSine (2, 4 * kBlock, 440.0f, 0.8f);
        const auto recovered = render (processor, next, kBlock);
        const auto reference = render (fresh, next, kBlock);
        EXPECT_EQ (maxAbsDifference (recovered, reference), 0.0f);
        EXPECT_EQ (processor.getLatencySamples(), fresh.getLatencySamples());
    }
}

TEST (GuardInProcessor, LoudButBoundedBlocksPass)
{
    // Mix 0 passes the dry path: +-1000 after the gains is the largest level that passes.
    OptoProcessor processor;
    setPlain (processor, "mixWetDry", 0.0f);
    setPlain (processor, "osLive", 0.0f);
    prepareLikeHost (processor, kRate, kBlock);

    juce::AudioBuffer<float> block (2, kBlock);
    block.clear();
    block.setSample (0, 10, 1000.0f);
    block.setSample (1, 20, -1000.0f);
    processOnce (processor, block);

    EXPECT_EQ (block.getSample (0, 10), 1000.0f);
    EXPECT_EQ (block.getSample (1, 20), -1000.0f);
}

// Driven without a host, the processor was never told its rate: recovery falls back to the
// rate and block size of its last preparation.
TEST (GuardInProcessor, RecoveryWithoutHostDetailsReusesTheLastPreparation)
{
    OptoProcessor processor;
    processor.prepareToPlay (44100.0, 300);
    render (processor, makeSine (2, 3000, 1000.0f, 0.9f), 300);

    auto bad = makeSine (2, 300, 1000.0f, 0.5f);
    bad.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    processOnce (processor, bad);

    OptoProcessor fresh;
    fresh.prepareToPlay (44100.0, 300);

    const auto next = makeSine (2, 1200, 440.0f, 0.8f);
    EXPECT_EQ (maxAbsDifference (render (processor, next, 300), render (fresh, next, 300)), 0.0f);
}

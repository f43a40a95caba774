/*
 * Checks that processBlock makes no heap allocations, by counting allocations only while a single
 * processBlock call runs. The first test checks the counter itself. The second prepares a
 * processor at each oversampling stage from 0 to 7 and runs normal-size and oversize blocks
 * through it. The third changes stages, render mode and other parameters between blocks and adds
 * up everything counted. Any non-zero count fails.
 */
#include "EngineHarness.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace tb::test;

namespace
{
constexpr int kBlock = 512;

// Allocations made by one processBlock call.
long allocationsDuring (OptoProcessor& processor, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    // The MidiBuffer is made before counting starts, so only what processBlock itself allocates is
    // counted.
    startCountingAllocations();
    processor.processBlock (block, midi);
    return stopCountingAllocations();
}

long allocationsOverBlocks (OptoProcessor& processor, int numBlocks, int blockSize = kBlock)
{
    long total = 0;
    // The sine is built once, outside the counted window; the per-block copy below also allocates,
    // but before allocationsDuring starts counting.
    auto input = makeSine (2, blockSize, 1000.0f, 0.9f);

    for (int b = 0; b < numBlocks; ++b)
    {
        auto block = input;
        total += allocationsDuring (processor, block);
    }

    return total;
}
} // namespace

TEST (Allocation, TheCounterSeesAllocations)
{
    startCountingAllocations();
    auto* object = new int (3);
    keepAlive (object);
    juce::HeapBlock<float> heap (64);
    keepAlive (heap.get());
    const long counted = stopCountingAllocations();
    delete object;
    // The HeapBlock allocation is expected in the count only when countsMalloc() says malloc is
    // counted, giving 2 rather than 1.
    EXPECT_EQ (counted, countsMalloc() ? 2 : 1) << "operator new and JUCE's malloc-based HeapBlock";
}

TEST (Allocation, ProcessBlockAllocatesNothingAtAnyFactor)
{
    for (int stage = 0; stage <= 7; ++stage)
    {
        OptoProcessor processor;
        // Stages 5 to 7 are set through "osRender" with the processor non-realtime, and stages 0
        // to 4 through "osLive"; the assertion confirms the stage took effect, so stage 6 means
        // osRender 6 is active.
        processor.setNonRealtime (stage > 4);
        setPlain (processor, stage > 4 ? "osRender" : "osLive", static_cast<float> (stage));
        prepareLikeHost (processor, kRate, kBlock);
        ASSERT_EQ (processor.oversampling().activeStage(), stage);

        EXPECT_EQ (allocationsOverBlocks (processor, 4), 0) << "stage " << stage;
        // Blocks of 2000 samples exceed the 512 the processor was prepared for, so the oversize
        // path must not allocate either.
        EXPECT_EQ (allocationsOverBlocks (processor, 2, 2000), 0) << "oversize blocks, stage " << stage;
    }
}

TEST (Allocation, StageSwitchesBetweenBlocksAllocateNothing)
{
    OptoProcessor processor;
    prepareLikeHost (processor, kRate, kBlock);
    long total = 0;

    for (int live : {0, 4, 1, 3, 2, 0, 3})
    {
        setPlain (processor, "osLive", static_cast<float> (live));
        total += allocationsOverBlocks (processor, 2);
        EXPECT_EQ (processor.oversampling().activeStage(), live);
    }

    for (int render : {7, 5, 0, 6})
    {
        setPlain (processor, "osRender", static_cast<float> (render));
        // Each render stage runs one block non-realtime and one back in realtime, so switching
        // between the live and render stages is counted too.
        processor.setNonRealtime (true);
        total += allocationsOverBlocks (processor, 1);
        processor.setNonRealtime (false);
        total += allocationsOverBlocks (processor, 1);
    }

    setPlain (processor, "osGlobal", 1.0f);
    total += allocationsOverBlocks (processor, 1);
    setPlain (processor, "mode", 1.0f);
    setPlain (processor, "inputGain", 12.0f);
    setPlain (processor, "mixWetDry", 0.3f);
    total += allocationsOverBlocks (processor, 2);

    EXPECT_EQ (total, 0);
}

#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <malloc.h>

using namespace tb::test;

namespace
{
OptoProcessor& prepareAtStage (OptoProcessor& processor, int stage, int maxBlock)
{
    processor.setNonRealtime (true);
    setPlain (processor, "osRender", static_cast<float> (stage));
    setPlain (processor, "mixWetDry", 0.6f);
    prepareLikeHost (processor, kRate, maxBlock);
    return processor;
}
} // namespace

// A host block longer than the prepared maximum runs in prepared-size chunks: the result is
// the one a host that kept its promise would have got, sample for sample.
TEST (HostContract, OversizeBlocksGiveTheSameOutputAsPromisedSizes)
{
    const auto input = makeNoise (2, 6000, 0.9f, 11);

    for (int stage = 0; stage <= 7; ++stage)
    {
        SCOPED_TRACE (testing::Message() << "stage " << stage);
        OptoProcessor promised;
        const auto reference = render (prepareAtStage (promised, stage, 1000), input, 1000);

        OptoProcessor oversize;
        const auto chunked = render (prepareAtStage (oversize, stage, 64), input, 1000);
        EXPECT_EQ (maxAbsDifference (chunked, reference), 0.0f);

        OptoProcessor wayOver;
        const auto whole = render (prepareAtStage (wayOver, stage, 16), input, 6000);
        EXPECT_EQ (maxAbsDifference (whole, reference), 0.0f);
    }
}

// A host may announce a maximum block it never sends (one announces 1,048,576 samples): the
// chain costs what the largest prepared block costs, and such a block still comes out as if
// the host had sent promised sizes.
TEST (HostContract, AnAnnouncedMaximumBlockBeyondThePreparedOneCostsNoMoreMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps its own heap figures";
#else
    const auto heapAfterPreparing = [] (OptoProcessor& processor, int announced)
    {
        const auto before = mallinfo2();
        prepareAtStage (processor, 7, announced);
        const auto after = mallinfo2();
        return static_cast<double> ((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    };

    OptoProcessor largest;
    const double largestBytes = heapAfterPreparing (largest, OptoProcessor::kMaxPreparedBlock);
    OptoProcessor million;
    const double millionBytes = heapAfterPreparing (million, 1 << 20);
    std::printf ("prepared at %d samples: %.1f MB; announced 1048576: %.1f MB\n",
                 OptoProcessor::kMaxPreparedBlock, largestBytes / 1.0e6, millionBytes / 1.0e6);
    EXPECT_LT (millionBytes, largestBytes * 1.1);

    const auto input = makeNoise (2, 3 * OptoProcessor::kMaxPreparedBlock + 123, 0.9f, 3);
    OptoProcessor promised;
    const auto reference = render (prepareAtStage (promised, 7, 1024), input, 1024);
    EXPECT_EQ (maxAbsDifference (render (million, input, input.getNumSamples()), reference), 0.0f);
#endif
}

// More channels than prepared: the prepared ones are processed as usual, the rest pass as
// they came.
TEST (HostContract, ChannelsBeyondThePreparedOnesPassUntouched)
{
    const struct
    {
        const char* label;
        juce::AudioChannelSet prepared;
        int blockChannels;
    } rows[] = {
        {"mono prepared, stereo block", juce::AudioChannelSet::mono(), 2},
        {"mono prepared, four channels", juce::AudioChannelSet::mono(), 4},
        {"stereo prepared, four channels", juce::AudioChannelSet::stereo(), 4},
    };

    for (int stage : {0, 2, 7})
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (testing::Message() << row.label << ", stage " << stage);
            const int processed = row.prepared.size();
            const auto input = makeNoise (row.blockChannels, 4000, 0.7f, 5);

            OptoProcessor reference;
            ASSERT_TRUE (reference.setBusesLayout ({{row.prepared}, {row.prepared}}));
            prepareAtStage (reference, stage, 512);
            juce::AudioBuffer<float> firstOnly (processed, input.getNumSamples());
            for (int c = 0; c < processed; ++c)
                firstOnly.copyFrom (c, 0, input, c, 0, input.getNumSamples());
            const auto expected = render (reference, firstOnly, 512);

            OptoProcessor processor;
            ASSERT_TRUE (processor.setBusesLayout ({{row.prepared}, {row.prepared}}));
            prepareAtStage (processor, stage, 512);
            const auto output = render (processor, input, 512);

            for (int c = 0; c < row.blockChannels; ++c)
            {
                const auto& want = c < processed ? expected : input;
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (c, i), want.getSample (c, i)) << "channel " << c << ", sample " << i;
            }
        }
    }
}

TEST (HostContract, FewerChannelsThanPreparedProcessesWhatIsThere)
{
    OptoProcessor stereo;
    prepareAtStage (stereo, 2, 256);
    const auto input = makeNoise (1, 2000, 0.7f, 9);
    const auto output = render (stereo, input, 256);

    // Reference: a processor prepared for mono gets the same single channel.
    OptoProcessor mono;
    ASSERT_TRUE (mono.setBusesLayout ({{juce::AudioChannelSet::mono()}, {juce::AudioChannelSet::mono()}}));
    prepareAtStage (mono, 2, 256);
    EXPECT_EQ (maxAbsDifference (output, render (mono, input, 256)), 0.0f);
}

// After initProcessing the oversampler neither allocates nor throws.
#include "oversampling/Oversampler.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace
{
// The four calls must be declared noexcept, so a throwing signature fails the build and the test
// below only has to prove that nothing allocates.
static_assert (noexcept (std::declval<tb::Oversampler&>().reset()));
static_assert (noexcept (std::declval<tb::Oversampler&>().processSamplesUp (std::declval<const juce::dsp::AudioBlock<const float>&>())));
static_assert (noexcept (std::declval<tb::Oversampler&>().processSamplesDown (std::declval<juce::dsp::AudioBlock<float>&>())));
static_assert (noexcept (std::declval<const tb::Oversampler&>().getLatencyInSamples()));

TEST (OversamplerAllocation, ProcessingAndResetAllocateNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer owns the allocation functions";
#endif
    constexpr int kMaxBlock = 256;

    for (size_t stages = 1; stages <= tb::Oversampler::kMaxStages; ++stages)
    {
        tb::Oversampler os (2, stages);
        os.initProcessing (kMaxBlock);
        juce::AudioBuffer<float> buffer (2, kMaxBlock);

        for (int i = 0; i < kMaxBlock; ++i)
        {
            buffer.setSample (0, i, std::sin (0.05f * static_cast<float> (i)));
            buffer.setSample (1, i, i % 7 == 0 ? 0.5f : 0.0f);
        }

        // Counting starts after construction, initProcessing and filling the buffer, so only the
        // processing and reset calls below are measured.
        tb::test::startCountingAllocations();

        // The sizes mix the full block, a single sample and a ragged length, each within the 256
        // samples prepared by initProcessing.
        for (const size_t n : {256u, 1u, 100u, 256u})
        {
            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, n);
            os.processSamplesUp (block);
            os.processSamplesDown (block);
        }
        // Reset sits inside the counted span, and the full block after it runs from the cleared
        // state, so neither may allocate.
        os.reset();
        juce::dsp::AudioBlock<float> block (buffer);
        os.processSamplesUp (block);
        os.processSamplesDown (block);

        // The message names the factor, for example 8x when stages is 3.
        EXPECT_EQ (tb::test::stopCountingAllocations(), 0) << (1 << stages) << "x";

        // The counter does count: a container growing here must register.
        tb::test::startCountingAllocations();
        std::vector<float> grown (16);
        EXPECT_GT (tb::test::stopCountingAllocations(), 0);
    }
}
} // namespace

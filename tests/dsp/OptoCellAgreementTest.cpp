// The shipped cell against the plain std-maths cell (same equations and precisions) on
// programme-like material: gain reduction within 0.05 dB and output within 1e-4 at every step.
#include "CellHarness.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>

using namespace celltest;

namespace
{

struct Agreement
{
    double worstGrDb = 0.0;
    double worstOutput = 0.0;
    double deepestGrDb = 0.0;
};

// Runs both cells block by block (64 base samples) as the chain does: mode and peak reduction
// change every half second, the offset is stepped once per base-rate sample and held for its
// `factor` frames.
Agreement compare (tb::OptoCell::Kernel kernel, int factor, double seconds, bool stereo)
{
    const double fs = kBaseRate * factor;
    const auto programme = makeProgramme (fs, seconds, 11u + static_cast<unsigned> (factor));
    auto shipped = programme, plain = programme;

    tb::OptoCell cell;
    cell.setKernel (kernel);
    cell.reset (fs);
    tb::OptoCellReference reference;
    reference.reset (fs);

    Agreement a;
    constexpr int blockBase = 64;
    const auto numBase = static_cast<int> (programme.left.size()) / factor;
    std::vector<float> offsets (blockBase);
    for (int start = 0; start + blockBase <= numBase; start += blockBase)
    {
        const double t = start / kBaseRate;
        const auto half = static_cast<int> (t * 2.0);
        const float mode = (half % 3) == 2 ? 1.0f : 0.0f;
        const float peakReduction = static_cast<float> ((half * 37) % 101);
        cell.setupBlock (fs, mode);
        reference.setupBlock (fs, mode);
        for (int i = 0; i < blockBase; ++i)
            offsets[static_cast<size_t> (i)] = offsetForPeakReduction (peakReduction) + 0.001f * static_cast<float> (i);

        const auto first = static_cast<size_t> (start * factor);
        cell.processBlock (offsets.data(), blockBase, factor, shipped.left.data() + first, stereo ? shipped.right.data() + first : nullptr);
        for (int i = 0; i < blockBase; ++i)
        {
            const auto at = first + static_cast<size_t> (i * factor);
            reference.process (offsets[static_cast<size_t> (i)], plain.left.data() + at, stereo ? plain.right.data() + at : nullptr, factor);
        }

        a.worstGrDb = std::max (a.worstGrDb, std::abs (static_cast<double> (cell.totalGrDb() - reference.totalGrDb())));
        a.deepestGrDb = std::min (a.deepestGrDb, static_cast<double> (reference.totalGrDb()));
        for (size_t j = first; j < first + static_cast<size_t> (blockBase * factor); ++j)
        {
            a.worstOutput = std::max (a.worstOutput, static_cast<double> (std::abs (shipped.left[j] - plain.left[j])));
            if (stereo)
                a.worstOutput = std::max (a.worstOutput, static_cast<double> (std::abs (shipped.right[j] - plain.right[j])));
        }
    }
    return a;
}

} // namespace

TEST (OptoCellAgreement, MatchesThePlainCellOnProgrammeAtSeveralFactors)
{
    juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        int factor;
        double seconds;
        bool stereo;
    };
    const Case cases[] = {{1, 12.0, true}, {1, 6.0, false}, {2, 6.0, true}, {4, 6.0, true}, {16, 3.0, true}, {128, 0.6, true}};

    for (const auto kernel : availableKernels())
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (kernelName (kernel) + ", factor " + std::to_string (c.factor) + (c.stereo ? ", stereo" : ", mono"));
            const auto a = compare (kernel, c.factor, c.seconds, c.stereo);
            EXPECT_LT (a.deepestGrDb, -4.0); // the material does drive the cell
            EXPECT_LE (a.worstGrDb, 0.05);
            EXPECT_LE (a.worstOutput, 1.0e-4);
        }
    }
}

// The chain may hand over a whole block with one offset per base-rate sample; it must give
// exactly what one call per base-rate sample gives, and one step what a frame of process gives.
TEST (OptoCellAgreement, BlockStepAndFrameCallsAreIdentical)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr int factor = 4;
    const double fs = kBaseRate * factor;
    const auto programme = makeProgramme (fs, 1.0, 5u);
    const int numBase = static_cast<int> (programme.left.size()) / factor;
    std::vector<float> offsets (static_cast<size_t> (numBase));
    for (int i = 0; i < numBase; ++i)
        offsets[static_cast<size_t> (i)] = offsetForPeakReduction (static_cast<float> (i % 100));

    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        tb::OptoCell byBlock, bySample, byStep;
        for (auto* c : {&byBlock, &bySample, &byStep})
        {
            c->setKernel (kernel);
            c->reset (fs);
        }
        auto blockOut = programme, sampleOut = programme, stepOut = programme;

        byBlock.processBlock (offsets.data(), numBase, factor, blockOut.left.data(), blockOut.right.data());
        for (int i = 0; i < numBase; ++i)
        {
            const auto at = static_cast<size_t> (i * factor);
            bySample.process (offsets[static_cast<size_t> (i)], sampleOut.left.data() + at, sampleOut.right.data() + at, factor);
            for (size_t j = at; j < at + factor; ++j)
            {
                float frame[2] = {stepOut.left[j], stepOut.right[j]};
                byStep.step (offsets[static_cast<size_t> (i)], frame, 2);
                stepOut.left[j] = frame[0];
                stepOut.right[j] = frame[1];
            }
        }

        const auto bytes = programme.left.size() * sizeof (float);
        EXPECT_EQ (std::memcmp (blockOut.left.data(), sampleOut.left.data(), bytes), 0);
        EXPECT_EQ (std::memcmp (blockOut.right.data(), sampleOut.right.data(), bytes), 0);
        EXPECT_EQ (std::memcmp (stepOut.left.data(), sampleOut.left.data(), bytes), 0);
        EXPECT_EQ (std::memcmp (stepOut.right.data(), sampleOut.right.data(), bytes), 0);
        EXPECT_EQ (byBlock.totalGrDb(), bySample.totalGrDb());
        EXPECT_EQ (byStep.totalGrDb(), bySample.totalGrDb());
    }
}

// Mono is the stereo cell fed one channel: the detector's mean is that channel itself, so a
// mono run equals a stereo run with both channels equal, sample for sample.
TEST (OptoCellAgreement, MonoEqualsStereoWithEqualChannels)
{
    juce::ScopedNoDenormals noDenormals;
    const auto programme = makeProgramme (kBaseRate, 2.0, 9u);
    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        tb::OptoCell mono, stereo;
        for (auto* c : {&mono, &stereo})
        {
            c->setKernel (kernel);
            c->reset (kBaseRate);
        }
        auto monoOut = programme.left, left = programme.left, right = programme.left;
        const auto n = static_cast<int> (monoOut.size());
        mono.process (offsetForPeakReduction (70.0f), monoOut.data(), nullptr, n);
        stereo.process (offsetForPeakReduction (70.0f), left.data(), right.data(), n);
        EXPECT_EQ (std::memcmp (monoOut.data(), left.data(), monoOut.size() * sizeof (float)), 0);
        EXPECT_EQ (mono.totalGrDb(), stereo.totalGrDb());
        EXPECT_LT (mono.totalGrDb(), -1.0f);
    }
}

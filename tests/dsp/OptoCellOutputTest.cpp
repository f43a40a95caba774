// What leaves the cell: silence, the saturation's ceiling, the DC blocker, mode switches and
// the state's lifecycle.
#include "CellHarness.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <random>

using namespace celltest;

namespace
{

constexpr float kCeiling = 0.8333333f;

tb::OptoCell makeCell (tb::OptoCell::Kernel kernel, double fs = kBaseRate, float modeRaw = 0.0f)
{
    tb::OptoCell cell;
    cell.setKernel (kernel);
    cell.reset (fs);
    cell.setupBlock (fs, modeRaw);
    return cell;
}

} // namespace

TEST (OptoCellOutput, SilenceStaysSilentWithNoReduction)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        auto cell = makeCell (kernel);
        std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
        cell.process (offsetForPeakReduction (100.0f), left.data(), right.data(), static_cast<int> (left.size()));
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE (left[i] == 0.0f && right[i] == 0.0f) << "sample " << i;
        EXPECT_EQ (cell.totalGrDb(), 0.0f);
    }
}

// After a loud passage, silence lets both parts release towards 0; the output stays silent.
TEST (OptoCellOutput, ReductionReleasesInSilence)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        tb::OptoCell cell;
        cell.setKernel (kernel);
        settleSine (cell, 0.0f, 100.0f, 1.0f, 1.0f, 3.0);
        ASSERT_LT (cell.totalGrDb(), -20.0f);

        std::vector<float> left (48000 * 20, 0.0f), right (left.size(), 0.0f);
        cell.process (offsetForPeakReduction (100.0f), left.data(), right.data(), static_cast<int> (left.size()));
        // 20 s after the loud part: the slow part's release (at most 3 s) has taken it to
        // within a hundredth of a dB, and the output (the DC blocker's decay) to silence.
        EXPECT_GT (cell.totalGrDb(), -0.01f);
        EXPECT_LE (cell.totalGrDb(), 0.0f);
        EXPECT_LT (std::abs (left.back()), 1.0e-9f);
    }
}

// The saturation's output y is within +-0.8333333 whatever comes in; y = output + DC state.
TEST (OptoCellOutput, SaturationCeilingHoldsForAnyInput)
{
    juce::ScopedNoDenormals noDenormals;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> exponent (-3.0f, 6.0f);
    std::bernoulli_distribution negative (0.5);

    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        auto cell = makeCell (kernel);
        double highest = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            const float magnitude = std::pow (10.0f, exponent (rng));
            float frame[2] = {negative (rng) ? -magnitude : magnitude, negative (rng) ? -magnitude : magnitude};
            cell.step (offsetForPeakReduction (static_cast<float> (i % 101)), frame, 2);
            for (int c = 0; c < 2; ++c)
                highest = std::max (highest, std::abs (static_cast<double> (frame[c]) + cell.dcBlockerState (c)));
        }
        // The output is rounded to single precision before y is rebuilt from it.
        EXPECT_LE (highest, static_cast<double> (kCeiling) + 1.0e-6);
        EXPECT_GT (highest, static_cast<double> (kCeiling) - 1.0e-6); // the ceiling is reached
    }
}

// A DC offset at the input does not pass: the output's mean settles to 0 (5 Hz corner, a
// 32 ms time constant; after 2 s nothing of the step is left).
TEST (OptoCellOutput, DcOffsetIsRemovedPerChannel)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        for (const int factor : {1, 8})
        {
            SCOPED_TRACE (kernelName (kernel) + ", factor " + std::to_string (factor));
            const double fs = kBaseRate * factor;
            auto cell = makeCell (kernel, fs);
            const auto frames = static_cast<size_t> (3.0 * fs);
            std::vector<float> left (frames), right (frames);
            for (size_t i = 0; i < frames; ++i)
            {
                const double s = 0.3 * std::sin (kTwoPi * 440.0 * static_cast<double> (i) / fs);
                left[i] = static_cast<float> (s + 0.25);
                right[i] = static_cast<float> (-s - 0.1);
            }
            cell.process (offsetForPeakReduction (30.0f), left.data(), right.data(), static_cast<int> (frames));

            // Mean over the last second: whole periods of 440 Hz (440 of them).
            const auto from = frames - static_cast<size_t> (fs);
            double meanLeft = 0.0, meanRight = 0.0;
            for (size_t i = from; i < frames; ++i)
            {
                meanLeft += left[i];
                meanRight += right[i];
            }
            meanLeft /= fs;
            meanRight /= fs;
            // 1e-4: the saturation's second-order term on a 0.3 sine makes its own DC, and the
            // blocker removes that too; what is left is float rounding and the blocker's
            // ripple at 440 Hz.
            EXPECT_NEAR (meanLeft, 0.0, 1.0e-4);
            EXPECT_NEAR (meanRight, 0.0, 1.0e-4);
        }
    }
}

// Compress to Limit with a steady signal: setupBlock keeps the whole state, and the reduction
// moves from the Compress value to the Limit value without a jump.
TEST (OptoCellOutput, ModeSwitchCarriesTheStateAndMovesSmoothly)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        tb::OptoCell cell;
        cell.setKernel (kernel);
        const auto compress = settleSine (cell, 0.0f, 30.0f, 1.0f, 1.0f, 8.0);
        const double fast = cell.fastGrDb(), slow = cell.slowGrDb(), power = cell.detectorPower();
        const double side = cell.sideLowpass(), dc = cell.dcBlockerState (0);

        cell.setupBlock (kBaseRate, 1.0f);
        EXPECT_TRUE (cell.settings().limit);
        EXPECT_EQ (cell.fastGrDb(), fast);
        EXPECT_EQ (cell.slowGrDb(), slow);
        EXPECT_EQ (cell.detectorPower(), power);
        EXPECT_EQ (cell.sideLowpass(), side);
        EXPECT_EQ (cell.dcBlockerState (0), dc);

        const float offset = offsetForPeakReduction (30.0f);
        double previous = cell.totalGrDb(), largestStep = 0.0;
        const auto frames = static_cast<long> (8.0 * kBaseRate);
        for (long i = 0; i < frames; ++i)
        {
            // Continue the same sine (8 s of 1 kHz at 48 kHz is a whole number of periods).
            const auto s = static_cast<float> (std::sin (kTwoPi * 1000.0 * static_cast<double> (i) / kBaseRate));
            float frame[2] = {s, s};
            cell.step (offset, frame, 2);
            largestStep = std::max (largestStep, std::abs (cell.totalGrDb() - previous));
            previous = cell.totalGrDb();
        }
        // The reduction moves by one-pole steps: no step larger than the fast part's quickest
        // (3.5 ms) over the largest distance it can have (40 dB); a jump to the Limit curve
        // would be about 5 dB.
        EXPECT_LT (largestStep, 40.0 * weightFor (kBaseRate, 0.0035));
        EXPECT_NEAR (compress.grDb, -6.6, 0.15);
        EXPECT_NEAR (previous, -11.8, 0.25);
    }
}

TEST (OptoCellOutput, ResetReturnsToRestAndSetupKeepsState)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        tb::OptoCell cell;
        cell.setKernel (kernel);
        settleSine (cell, 1.0f, 60.0f, 1.0f, 0.7f, 1.0);
        ASSERT_LT (cell.totalGrDb(), -1.0f);

        cell.reset (96000.0);
        EXPECT_EQ (cell.fastGrDb(), 0.0);
        EXPECT_EQ (cell.slowGrDb(), 0.0);
        EXPECT_EQ (cell.sideLowpass(), 0.0);
        EXPECT_EQ (cell.detectorPower(), 1.0e-12);
        EXPECT_EQ (cell.dcBlockerState (0), 0.0);
        EXPECT_EQ (cell.dcBlockerState (1), 0.0);
        EXPECT_FALSE (cell.settings().limit); // reset restores the Compress constants
        EXPECT_EQ (cell.settings().slope, 2.0f);
        EXPECT_EQ (cell.settings().kneeDb, 20.0f);
        // Coefficients follow the rate given: 0.005 s at 96 kHz.
        EXPECT_NEAR (static_cast<double> (cell.settings().cRms), std::exp (-1.0 / (96000.0 * 0.005)), 1.0e-7);
        EXPECT_EQ (cell.kernel(), kernel);
    }
}

TEST (OptoCellOutput, LimitConstantsAndScaledTimes)
{
    tb::OptoCell cell;
    cell.reset (kBaseRate);
    cell.setupBlock (kBaseRate, 0.5f); // Limit from 0.5 on
    const auto& s = cell.settings();
    EXPECT_TRUE (s.limit);
    EXPECT_EQ (s.slope, 6.0f);
    EXPECT_EQ (s.kneeDb, 10.0f);
    EXPECT_EQ (s.refDb, -16.0f);
    EXPECT_NEAR (s.cAttack, std::exp (-1.0 / (kBaseRate * 0.007)), 1.0e-9);
    EXPECT_NEAR (s.cAttackFast, std::exp (-1.0 / (kBaseRate * 0.0035)), 1.0e-9);
    EXPECT_NEAR (s.cRelease, std::exp (-1.0 / (kBaseRate * 0.048)), 1.0e-9);
    EXPECT_NEAR (s.dcCoef[1], std::exp (-2.0 * 3.141592653589793 * 5.0 / kBaseRate), 1.0e-15);

    cell.setupBlock (kBaseRate, 0.49f);
    EXPECT_FALSE (cell.settings().limit);
}

// A non-finite sample reaches the output (so the output guard sees it) instead of being
// clamped into a plausible value.
TEST (OptoCellOutput, NonFiniteInputReachesTheOutput)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        auto cell = makeCell (kernel);
        float frame[2] = {std::numeric_limits<float>::quiet_NaN(), 0.1f};
        cell.step (0.0f, frame, 2);
        EXPECT_TRUE (std::isnan (frame[0]));

        auto mono = makeCell (kernel);
        float x = std::numeric_limits<float>::quiet_NaN();
        mono.step (0.0f, &x, 1);
        EXPECT_TRUE (std::isnan (x));
    }
}

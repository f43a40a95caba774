// Time behaviour of the cell's two parts, read from its state one step at a time, against the
// documented time constants, and the same curves at 1x and 128x oversampling.
#include "CellHarness.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

using namespace celltest;

namespace
{

// A constant 0.5 reads -3.0103 dB; this offset puts the overshoot at overshootDb while the
// cell is not yet reducing.
float offsetForOvershoot (double overshootDb)
{
    return static_cast<float> (overshootDb - (20.0 * std::log10 (0.5) + 3.0103) - 16.0);
}

constexpr float kQuiet = -200.0f; // an offset that keeps the overshoot below 0: target 0

} // namespace

// While the slow part releases (target 0), each step multiplies it by its coefficient: that of
// 3 s from -10 dB down, of 0.5 s near 0 dB, and between the two coefficients (not the times)
// in proportion to depth, halfway at -5 dB.
TEST (OptoCellTiming, SlowReleaseCoefficientFollowsDepth)
{
    juce::ScopedNoDenormals noDenormals;
    const double cShort = 1.0 - weightFor (kBaseRate, 0.5);
    const double cLong = 1.0 - weightFor (kBaseRate, 3.0);
    const auto expected = [&] (double slowGr)
    { return cShort + std::clamp (-0.1 * slowGr, 0.0, 1.0) * (cLong - cShort); };

    for (const auto kernel : availableKernels())
    {
        SCOPED_TRACE (kernelName (kernel));
        tb::OptoCell cell;
        cell.setKernel (kernel);
        cell.reset (kBaseRate);
        driveConstant (cell, 0.5f, 80.0f, static_cast<long> (0.8 * kBaseRate)); // slow part towards -24 dB
        ASSERT_LT (cell.slowGrDb(), -12.0);

        const double span = cLong - cShort;
        double worstDeviation = 0.0;
        bool sawDeep = false, sawHalf = false, sawShallow = false;
        for (long i = 0; i < static_cast<long> (30.0 * kBaseRate) && ! sawShallow; ++i)
        {
            const double before = cell.slowGrDb();
            driveConstant (cell, 0.5f, kQuiet, 1);
            const double c = cell.slowGrDb() / before;
            worstDeviation = std::max (worstDeviation, std::abs (c - expected (before)));

            if (before < -10.5 && ! sawDeep)
            {
                sawDeep = true;
                EXPECT_NEAR (c, cLong, 1.0e-12);
            }
            if (std::abs (before + 5.0) < 1.0e-3 && ! sawHalf)
            {
                sawHalf = true;
                EXPECT_NEAR (c, 0.5 * (cShort + cLong), 1.0e-3 * span);
            }
            if (before > -1.0e-3)
            {
                sawShallow = true;
                EXPECT_NEAR (c, cShort, 1.0e-3 * span);
            }
        }
        EXPECT_TRUE (sawDeep && sawHalf && sawShallow);
        // Every step's coefficient, read back from the double-precision state.
        EXPECT_LT (worstDeviation, 1.0e-12);
    }
}

// From rest, a sudden target makes the fast part fall; its weight (1 - c) for that step is
// the 10 ms one for small falls, halfway to the 5 ms one for a 10 dB fall and the 5 ms one from
// 20 dB on (Limit: 7 ms and 3.5 ms).
TEST (OptoCellTiming, FastAttackTightensWithTheSizeOfTheFall)
{
    juce::ScopedNoDenormals noDenormals;
    struct Fall
    {
        float modeRaw;
        double fallDb;
        double expectedBlend; // 0: the slower attack, 1: the faster
    };
    const Fall falls[] = {{0.0f, 2.0, 0.1}, {0.0f, 10.0, 0.5}, {0.0f, 20.0, 1.0}, {0.0f, 30.0, 1.0}, {1.0f, 10.0, 0.5}, {1.0f, 20.0, 1.0}, {1.0f, 35.0, 1.0}};

    for (const auto kernel : availableKernels())
    {
        for (const auto& f : falls)
        {
            const bool limit = f.modeRaw > 0.5f;
            SCOPED_TRACE (kernelName (kernel) + (limit ? ", Limit" : ", Compress") + ", fall " + std::to_string (f.fallDb));
            tb::OptoCell cell;
            cell.setKernel (kernel);
            cell.reset (kBaseRate);
            cell.setupBlock (kBaseRate, f.modeRaw);
            driveConstant (cell, 0.5f, kQuiet, static_cast<long> (kBaseRate)); // detector settled, no reduction
            ASSERT_EQ (cell.totalGrDb(), 0.0f);

            // The slow part moves first within the step, so the fall the fast part sees is
            // t - slowGr'; aim t so that fall comes out as wanted.
            const double wSlowAttack = weightFor (kBaseRate, 0.7);
            const double target = -f.fallDb / (1.0 - 0.6 * wSlowAttack);
            driveConstant (cell, 0.5f, offsetForOvershoot (overshootForTargetDb (target, limit)), 1);

            const double fall = target - cell.slowGrDb();
            const double weight = cell.fastGrDb() / fall;
            const double scale = limit ? 0.7 : 1.0;
            const double slow = weightFor (kBaseRate, 0.010 * scale);
            const double fast = weightFor (kBaseRate, 0.005 * scale);
            // 1e-5 of the span: the level is read through a polynomial logarithm (1e-6 dB).
            EXPECT_NEAR (weight, slow + f.expectedBlend * (fast - slow), 1.0e-5 * (fast - slow));
        }
    }
}

// The fast part releases with 60 ms (Limit 48 ms) whatever the size of the rise.
TEST (OptoCellTiming, FastReleaseUsesItsOwnTimeConstant)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        for (const float modeRaw : {0.0f, 1.0f})
        {
            SCOPED_TRACE (kernelName (kernel) + (modeRaw > 0.5f ? ", Limit" : ", Compress"));
            tb::OptoCell cell;
            cell.setKernel (kernel);
            cell.reset (kBaseRate);
            cell.setupBlock (kBaseRate, modeRaw);
            driveConstant (cell, 0.5f, 40.0f, static_cast<long> (0.05 * kBaseRate));
            ASSERT_LT (cell.fastGrDb(), -10.0);

            const double before = cell.fastGrDb();
            driveConstant (cell, 0.5f, kQuiet, 1);
            // Target 0: r = min (0, -slowGr') = 0, so fastGr' = fastGr * c, c = exp (-1 / (fs tau)).
            const double tau = modeRaw > 0.5f ? 0.048 : 0.060;
            const double measuredTau = -1.0 / (kBaseRate * std::log (cell.fastGrDb() / before));
            EXPECT_NEAR (measuredTau, tau, 1.0e-6 * tau);
        }
    }
}

namespace
{

// A constant input with a detector offset that aims the slow part at about -20 dB (total about
// -33 dB); then, from the first step at which the double-precision cell's slow part reaches
// -10 dB, an offset that aims it at about -2 dB. Samples slowGr at the checkpoints (seconds
// from the start of each phase).
struct Curves
{
    std::vector<double> attack, release;
};

constexpr float kAimMinus20Offset = 41.0f;
constexpr float kAimMinus2Offset = -7.5f;
const double kAttackCheckpoints[] = {0.1, 0.25, 0.5, 1.0, 2.0};
const double kReleaseCheckpoints[] = {0.25, 0.5, 1.0, 2.0, 4.0};

template <typename Cell>
Curves runCurves (Cell& cell, double fs, long switchFrame)
{
    Curves curves;
    cell.reset (fs);
    long frame = 0;
    for (const double t : kAttackCheckpoints)
    {
        const auto until = static_cast<long> (t * fs);
        driveConstant (cell, 1.0f, kAimMinus20Offset, until - frame);
        frame = until;
        curves.attack.push_back (cell.slowGrDb());
    }

    cell.reset (fs);
    driveConstant (cell, 1.0f, kAimMinus20Offset, switchFrame);
    frame = 0;
    for (const double t : kReleaseCheckpoints)
    {
        const auto until = static_cast<long> (t * fs);
        driveConstant (cell, 1.0f, kAimMinus2Offset, until - frame);
        frame = until;
        curves.release.push_back (cell.slowGrDb());
    }
    return curves;
}

long framesUntilSlowReaches (double fs, double levelDb)
{
    tb::BasicOptoCellReference<double, double> cell;
    cell.reset (fs);
    long frames = 0;
    while (cell.slowGrDb() > levelDb)
    {
        driveConstant (cell, 1.0f, kAimMinus20Offset, 1);
        ++frames;
    }
    return frames;
}

double worstDeviation (const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

void expectCurvesNear (const Curves& actual, const Curves& reference, double toleranceDb)
{
    for (size_t i = 0; i < reference.attack.size(); ++i)
        EXPECT_NEAR (actual.attack[i], reference.attack[i], toleranceDb) << "attack at " << kAttackCheckpoints[i] << " s";
    for (size_t i = 0; i < reference.release.size(); ++i)
        EXPECT_NEAR (actual.release[i], reference.release[i], toleranceDb) << "release at " << kReleaseCheckpoints[i] << " s";
}

} // namespace

// The slow part's 0.7 s attack and 3 s release hold at every oversampling factor. Reference:
// the plain cell with every quantity in double precision. Its single-precision form (the
// state and coefficients in float) stalls at 128x, which the same check detects.
TEST (OptoCellTiming, SlowPartFollowsTheDoublePrecisionCurveAt1xAnd128x)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double toleranceDb = 0.05;

    for (const int factor : {1, 128})
    {
        SCOPED_TRACE ("factor " + std::to_string (factor));
        const double fs = kBaseRate * factor;
        const long switchFrame = framesUntilSlowReaches (fs, -10.0);

        tb::BasicOptoCellReference<double, double> exact;
        const auto reference = runCurves (exact, fs, switchFrame);
        ASSERT_LT (reference.attack.back(), -17.0);
        ASSERT_GT (reference.release.back(), -4.0);

        for (const auto kernel : availableKernels())
        {
            SCOPED_TRACE (kernelName (kernel));
            tb::OptoCell cell;
            cell.setKernel (kernel);
            expectCurvesNear (runCurves (cell, fs, switchFrame), reference, toleranceDb);
        }

        {
            SCOPED_TRACE ("plain cell");
            tb::OptoCellReference plain;
            expectCurvesNear (runCurves (plain, fs, switchFrame), reference, toleranceDb);
        }

        tb::BasicOptoCellReference<float, float> singlePrecision;
        const auto stalled = runCurves (singlePrecision, fs, switchFrame);
        if (factor == 1)
        {
            expectCurvesNear (stalled, reference, toleranceDb);
        }
        else
        {
            // It stops near -16 dB on the way in and short of -2 dB on the way out.
            EXPECT_GT (worstDeviation (stalled.attack, reference.attack), 1.0);
            EXPECT_GT (worstDeviation (stalled.release, reference.release), 0.25);
        }
    }
}

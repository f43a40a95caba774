// Settled reductions of the cell on a steady 1 kHz sine at 48 kHz without oversampling.
// Reference values are the cell's documented worked values; "about 6.6" is read as 6.6 to
// one decimal (+-0.05) with a further 0.1 dB for "about", so +-0.15 dB; "about 0.86" likewise
// +-0.015 dB. "Not reduced at all" is exact.
#include "CellHarness.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

using namespace celltest;

namespace
{

constexpr double kSettleSeconds = 10.0;

struct WorkedValue
{
    const char* name;
    float modeRaw;
    float peakReduction;
    float peakLeft, peakRight;
    double expectedGrDb;
    double toleranceDb;
};

const WorkedValue kWorkedValues[] = {
    {"Compress, peak reduction 30", 0.0f, 30.0f, 1.0f, 1.0f, -6.6, 0.15},
    {"Limit, peak reduction 30", 1.0f, 30.0f, 1.0f, 1.0f, -11.8, 0.15},
    {"Compress, peak reduction 100", 0.0f, 100.0f, 1.0f, 1.0f, -26.4, 0.15},
    {"one channel of the pair, Compress 30", 0.0f, 30.0f, 1.0f, 0.0f, -3.6, 0.15},
    {"peak 0.5 at peak reduction 0", 0.0f, 0.0f, 0.5f, 0.5f, 0.0, 0.0},
    {"channels equal and opposite", 0.0f, 30.0f, 1.0f, -1.0f, 0.0, 0.0},
    {"Limit, channels equal and opposite", 1.0f, 100.0f, 1.0f, -1.0f, 0.0, 0.0},
};

} // namespace

TEST (OptoCellCurve, SteadySineSettlesAtTheWorkedValues)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto kernel : availableKernels())
    {
        for (const auto& c : kWorkedValues)
        {
            SCOPED_TRACE (kernelName (kernel) + ": " + c.name);
            tb::OptoCell cell;
            cell.setKernel (kernel);
            const auto settled = settleSine (cell, c.modeRaw, c.peakReduction, c.peakLeft, c.peakRight, kSettleSeconds);
            if (c.toleranceDb == 0.0)
                EXPECT_EQ (cell.totalGrDb(), 0.0f);
            else
                EXPECT_NEAR (settled.grDb, c.expectedGrDb, c.toleranceDb);
        }
    }
}

TEST (OptoCellCurve, PlainCellSettlesAtTheWorkedValuesToo)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto& c : kWorkedValues)
    {
        SCOPED_TRACE (c.name);
        tb::OptoCellReference cell;
        const auto settled = settleSine (cell, c.modeRaw, c.peakReduction, c.peakLeft, c.peakRight, kSettleSeconds);
        if (c.toleranceDb == 0.0)
            EXPECT_EQ (cell.totalGrDb(), 0.0f);
        else
            EXPECT_NEAR (settled.grDb, c.expectedGrDb, c.toleranceDb);
    }
}

// Above the knee and the floor, each dB of input moves the output by 1 / (1 + slope) dB, so a
// halving (-6.02 dB) moves it by 2.0 dB in Compress and 0.86 dB in Limit.
TEST (OptoCellCurve, OutputSlopeAtPeakReduction100)
{
    juce::ScopedNoDenormals noDenormals;
    struct Slope
    {
        const char* name;
        float modeRaw;
        double expectedDropDb, toleranceDb;
    };
    const Slope slopes[] = {{"Compress", 0.0f, 2.0, 0.15}, {"Limit", 1.0f, 0.86, 0.015}};

    for (const auto kernel : availableKernels())
    {
        for (const auto& s : slopes)
        {
            SCOPED_TRACE (kernelName (kernel) + ": " + s.name);
            tb::OptoCell cell;
            cell.setKernel (kernel);
            const auto full = settleSine (cell, s.modeRaw, 100.0f, 1.0f, 1.0f, kSettleSeconds);
            const auto half = settleSine (cell, s.modeRaw, 100.0f, 0.5f, 0.5f, kSettleSeconds);
            EXPECT_NEAR (full.outputDb - half.outputDb, s.expectedDropDb, s.toleranceDb);
        }
    }
}

// A steady constant input settles the detector without ripple: the settled reduction then
// satisfies the closed-form static curve, t = curve (offset + level + 16) with the level
// taken after the reduction (feedback). Checked across the knee, the slope and the floor.
TEST (OptoCellCurve, SettledReductionSolvesTheStaticCurveThroughTheFeedback)
{
    juce::ScopedNoDenormals noDenormals;
    const float offsets[] = {-10.0f, -3.0f, 5.0f, 15.0f, 33.0f, 60.0f};
    for (const auto kernel : availableKernels())
    {
        for (const float modeRaw : {0.0f, 1.0f})
        {
            for (const float offset : offsets)
            {
                SCOPED_TRACE (kernelName (kernel) + (modeRaw > 0.5f ? ", Limit" : ", Compress") + ", offset "
                              + std::to_string (offset));
                tb::OptoCell cell;
                cell.setKernel (kernel);
                cell.reset (kBaseRate);
                cell.setupBlock (kBaseRate, modeRaw);
                driveConstant (cell, 0.5f, offset, static_cast<long> (30.0 * kBaseRate));

                // A constant 0.5 reads 20 log10 (0.5) + 3.0103 dB before the reduction.
                const double gr = cell.totalGrDb();
                const double levelDb = 20.0 * std::log10 (0.5) + 3.0103 + gr;
                const double overshoot = static_cast<double> (offset) + levelDb + 16.0;
                // 1e-3 dB: what is left of the 3 s release after 30 s, plus rounding.
                EXPECT_NEAR (gr, staticCurveDb (overshoot, modeRaw > 0.5f), 1.0e-3);
                EXPECT_NEAR (cell.slowGrDb(), 0.6 * gr, 1.0e-3);
            }
        }
    }
}

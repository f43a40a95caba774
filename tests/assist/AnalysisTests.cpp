#include "AssistTestSupport.h"

#include "assist/LoudnessTrack.h"
#include "assist/OptoAssist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tb;
using namespace tb::test;

namespace
{
AssistEngine::Result analyse (const Signal& signal, const AssistSettings& settings)
{
    const auto recording = record (signal);
    return OptoAssist::analyse (recording.capture(), settings);
}

// Mean of the track's levels over the loud samples of the mask.
double loudMeanDb (const std::vector<float>& levels, const std::vector<std::uint8_t>& loud)
{
    double sum = 0.0;
    int count = 0;
    for (size_t i = 0; i < levels.size(); ++i)
        if (loud[i] != 0)
        {
            sum += static_cast<double> (levels[i]);
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}
} // namespace

// A sine at -20 dBFS mean square reads -20 + 18 + 3.0103 = 1.01 VU at 0 VU = -18 dBFS: the input
// gain that brings it to 0 VU is -1.01 dB, wherever the input gain stood, since the recording is
// taken before it.
TEST (AssistAnalysis, InputGainBringsTheLoudPartsToZeroVu)
{
    struct Row
    {
        float presentGainDb;
        double vuRefDb;
        float expectedDb;
    };
    const Row rows[] = {
        {0.0f, -18.0, -1.0103f},
        {-1.01f, -18.0, -1.0103f},
        {6.0f, -18.0, -1.0103f},
        {0.0f, -24.0, -7.0103f},
        {-3.0f, -30.0, -13.0103f},
    };

    const auto signal = sine (3.0, -20.0f);

    for (const auto& row : rows)
    {
        auto settings = defaultSettings();
        settings.inputGainDb = row.presentGainDb;
        settings.vuRefDb = row.vuRefDb;
        const auto result = analyse (signal, settings);
        SCOPED_TRACE (row.presentGainDb);
        SCOPED_TRACE (row.vuRefDb);
        EXPECT_EQ (result.status, 0);
        EXPECT_NEAR (result.inputGainDb, row.expectedDb, 0.02f);
        EXPECT_FALSE (result.inputClamped);
    }
}

// The wanted gain is -(level + 18 + 3.0103) for a sine at `level` dB mean square; it is clamped
// to +-24, and flagged only when it lay more than 0.05 dB beyond.
TEST (AssistAnalysis, InputGainClampsAtTheKnobEnds)
{
    struct Row
    {
        float wantedDb;
        float expectedDb;
        bool clamped;
    };
    const Row rows[] = {
        {24.03f, 24.0f, false},
        {24.08f, 24.0f, true},
        {48.99f, 24.0f, true}, // a very quiet programme at -70 dBFS
        {-24.03f, -24.0f, false},
        {-24.08f, -24.0f, true},
    };

    for (const auto& row : rows)
    {
        const float levelDb = -row.wantedDb - 18.0f - 3.0103f;
        const auto result = analyse (sine (2.0, levelDb), defaultSettings());
        SCOPED_TRACE (row.wantedDb);
        EXPECT_EQ (result.inputGainDb, row.expectedDb);
        EXPECT_EQ (result.inputClamped, row.clamped);
    }
}

// The search aims at the depth's target and proposes the peak reduction at which the offline
// cell, with the new input gain, gives that average reduction within 0.3 dB.
TEST (AssistAnalysis, PeakReductionReachesTheDepthTarget)
{
    const auto recording = record (programme (4.0, -24.0f));
    const auto capture = recording.capture();
    const int depths[] = {0, 1, 2};
    float previousPeakReduction = -1.0f;

    for (const int depth : depths)
    {
        auto settings = defaultSettings();
        settings.targetGrDb = depthTargetDb (depth);
        const auto result = OptoAssist::analyse (capture, settings);
        SCOPED_TRACE (depth);

        EXPECT_FALSE (result.peakReductionAtMax);
        EXPECT_NEAR (result.reachedGrDb, settings.targetGrDb, OptoAssist::kSearchToleranceDb);
        // The reported reduction is the offline cell's at the proposed setting.
        EXPECT_EQ (result.reachedGrDb, OptoAssist::averageGrDb (capture, result.inputGainDb, result.peakReduction, false, 1.0f, nullptr));
        EXPECT_GT (result.peakReduction, previousPeakReduction);
        previousPeakReduction = result.peakReduction;
    }
}

TEST (AssistAnalysis, DepthTargets)
{
    const std::pair<int, float> rows[] = {{0, 2.0f}, {1, 4.0f}, {2, 6.0f}, {3, 4.0f}, {-1, 4.0f}};
    for (const auto& [index, targetDb] : rows)
        EXPECT_EQ (depthTargetDb (index), targetDb) << index;
}

// The offline cell is the live one run mono at the base rate; it must agree with the offline cell
// written out plainly with its own constants, in Compress and in Limit (knee 10, slope 6, attack times x0.7, a 48 ms
// fast release), at every setting and mix.
TEST (AssistAnalysis, OfflineCellAgreesWithThePlainForm)
{
    const auto recording = record (programme (3.0, -18.0f));
    const auto capture = recording.capture();

    struct Row
    {
        bool limit;
        float peakReduction;
        float mix;
        float inputGainDb;
    };
    const Row rows[] = {
        {false, 0.0f, 1.0f, 0.0f},
        {false, 30.0f, 1.0f, 3.0f},
        {false, 100.0f, 0.5f, -6.0f},
        {true, 30.0f, 1.0f, 0.0f},
        {true, 70.0f, 0.25f, 6.0f},
        {true, 100.0f, 1.0f, -3.0f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << "limit " << row.limit << " pr " << row.peakReduction << " mix " << row.mix);
        std::vector<float> out, plainOut;
        const float grDb = OptoAssist::averageGrDb (capture, row.inputGainDb, row.peakReduction, row.limit, row.mix, &out);
        const float plainGrDb = plainAverageGrDb (capture, row.inputGainDb, row.peakReduction, row.limit, row.mix, &plainOut);

        EXPECT_NEAR (grDb, plainGrDb, 0.002f);
        ASSERT_EQ (out.size(), plainOut.size());
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - plainOut[i]));
        EXPECT_LT (worst, 1.0e-4f);
    }
}

TEST (AssistAnalysis, LoudnessTrackAndMaskAgreeWithThePlainForm)
{
    auto signal = sine (0.5, -30.0f);
    append (signal, programme (1.5, -20.0f));
    const auto recording = record (signal);

    std::vector<float> levels;
    std::vector<std::uint8_t> loud;
    loudness::track (recording.meanSquares.data(), static_cast<int> (signal.size()), 4.0f, kRate, levels);
    const int numLoud = loudness::loudMask (levels, kRate, loud);

    const auto plainLevels = plainTrack (recording.meanSquares.data(), static_cast<int> (signal.size()), 2.0, kRate);
    const auto plainLoud = plainMask (plainLevels, kRate);

    ASSERT_EQ (levels.size(), plainLevels.size());
    float worstDb = 0.0f;
    for (size_t i = 0; i < levels.size(); ++i)
        worstDb = std::max (worstDb, std::abs (levels[i] - plainLevels[i]));
    EXPECT_LT (worstDb, 1.0e-3f);

    // Identical but for samples within rounding of the threshold.
    int differing = 0, plainLoudCount = 0;
    for (size_t i = 0; i < loud.size(); ++i)
    {
        differing += loud[i] != plainLoud[i] ? 1 : 0;
        plainLoudCount += plainLoud[i];
    }
    EXPECT_LE (differing, 2);
    EXPECT_NEAR (numLoud, plainLoudCount, 2);
    EXPECT_GT (numLoud, 0);
}

// With target 4 dB the search gives up at peak reduction 100 when that reaches less than 3.7 dB.
TEST (AssistAnalysis, ReachRuleDecidesBetweenTheKnobEndAndTheSearch)
{
    struct Row
    {
        float reachDb;
        bool atMax;
    };
    const Row rows[] = {{3.5f, true}, {3.69f, true}, {3.71f, false}, {3.8f, false}, {12.0f, false}};

    for (const auto& row : rows)
    {
        int calls = 0;
        // A reduction growing steadily with the setting: 0.06 dB per unit, 6 dB at 100.
        const auto search = OptoAssist::searchPeakReduction (4.0f, row.reachDb, [&calls] (float q)
                                                             { ++calls; return 0.06f * q; });
        SCOPED_TRACE (row.reachDb);
        EXPECT_EQ (search.atMax, row.atMax);

        if (row.atMax)
        {
            EXPECT_EQ (search.peakReduction, 100.0f);
            EXPECT_EQ (search.reachedGrDb, row.reachDb);
            EXPECT_EQ (calls, 0);
        }
        else
        {
            // 50 gives 3.0 (up), 75 gives 4.5 (down), 62.5 gives 3.75: within 0.3 of 4, stop.
            EXPECT_EQ (search.peakReduction, 62.5f);
            EXPECT_EQ (search.reachedGrDb, 3.75f);
            EXPECT_EQ (calls, 3);
        }
    }
}

// A reduction that jumps past the tolerance band is never met: 24 halvings close in on the jump.
TEST (AssistAnalysis, SearchThatNeverMeetsTheToleranceStopsAfter24Halvings)
{
    int calls = 0;
    float lastQ = 0.0f;
    const auto search = OptoAssist::searchPeakReduction (4.0f, 10.0f, [&] (float q)
                                                         { ++calls; lastQ = q; return q < 37.0f ? 1.0f : 10.0f; });
    EXPECT_EQ (calls, 24);
    EXPECT_FALSE (search.atMax);
    EXPECT_EQ (search.peakReduction, lastQ);
    EXPECT_NEAR (search.peakReduction, 37.0f, 1.0e-4f);
    EXPECT_EQ (search.reachedGrDb, search.peakReduction < 37.0f ? 1.0f : 10.0f);
}

// A programme that exceeds the target even at low settings: the search closes in on 0.
TEST (AssistAnalysis, SearchClosesInOnZeroWhenEverySettingOvershoots)
{
    const auto search = OptoAssist::searchPeakReduction (2.0f, 20.0f, [] (float)
                                                         { return 9.0f; });
    EXPECT_LT (search.peakReduction, 1.0e-4f);
    EXPECT_FALSE (search.atMax);
}

// Mix 0 makes the simulated output the dry signal after the new input gain: no correction.
TEST (AssistAnalysis, MixZeroGivesExactlyZeroOutputGain)
{
    const auto signal = programme (3.0, -22.0f);

    for (const bool limit : {false, true})
        for (const float target : {2.0f, 6.0f})
        {
            auto settings = defaultSettings();
            settings.mix = 0.0f;
            settings.limit = limit;
            settings.targetGrDb = target;
            EXPECT_EQ (analyse (signal, settings).outputGainDb, 0.0f) << limit << " " << target;
        }
}

// The proposed output gain makes the simulated output, on average over the loud parts, as loud
// as the input after the new input gain.
TEST (AssistAnalysis, OutputGainRestoresTheLoudnessOfTheGainAdjustedInput)
{
    const auto recording = record (programme (4.0, -16.0f));
    const auto capture = recording.capture();

    for (const float mix : {1.0f, 0.5f})
    {
        auto settings = defaultSettings();
        settings.mix = mix;
        settings.targetGrDb = 6.0f;
        const auto result = OptoAssist::analyse (capture, settings);
        SCOPED_TRACE (mix);

        std::vector<float> out;
        OptoAssist::averageGrDb (capture, result.inputGainDb, result.peakReduction, false, mix, &out);
        const double gain = std::pow (10.0, static_cast<double> (result.inputGainDb) / 20.0);
        const double makeUp = std::pow (10.0, static_cast<double> (result.outputGainDb) / 20.0);

        std::vector<float> dryPower (out.size()), wetPower (out.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            dryPower[i] = static_cast<float> (gain * gain * static_cast<double> (recording.meanSquares[i]));
            wetPower[i] = out[i] * out[i];
        }
        const auto loud = plainMask (plainTrack (recording.meanSquares.data(), capture.count, gain, kRate), kRate);
        const double dryDb = loudMeanDb (plainTrack (dryPower.data(), capture.count, 1.0, kRate), loud);
        const double wetDb = loudMeanDb (plainTrack (wetPower.data(), capture.count, makeUp, kRate), loud);

        EXPECT_GT (result.outputGainDb, 0.5f); // compression made it quieter
        EXPECT_NEAR (wetDb, dryDb, 0.01);
    }
}

// A burst in the first 250 ms neither counts nor sets the loud window: the proposal is that of
// the programme after it. Were the burst counted, its level, 20 dB up, would set the window and
// shut the programme out of it.
TEST (AssistAnalysis, BurstInTheFirst250MsIsIgnored)
{
    const auto without = sine (8.0, -20.0f);
    auto withBurst = without;
    for (size_t i = 0; i < static_cast<size_t> (0.04 * kRate); ++i)
        withBurst[i] *= 10.0f;

    const auto burst = analyse (withBurst, defaultSettings());
    const auto plain = analyse (without, defaultSettings());

    // The average's decay from the burst still lifts the first loud samples a little; the rest
    // is the programme's own reading.
    EXPECT_NEAR (burst.inputGainDb, plain.inputGainDb, 0.1f);
    EXPECT_NEAR (burst.peakReduction, plain.peakReduction, 2.0f);

    // Exactly the reading of the plain track and mask.
    const auto recording = record (withBurst);
    const auto levels = plainTrack (recording.meanSquares.data(), recording.capture().count, 1.0, kRate);
    const double vu = loudMeanDb (levels, plainMask (levels, kRate)) + 18.0 + 3.0103;
    EXPECT_NEAR (burst.inputGainDb, -vu, 0.002);
}

// No loud sample (a recording of at most 250 ms, or none): V = -60, so the input gain goes to
// +24 clamped; the cell reduces nothing, so the peak reduction ends at 100; no output gain.
TEST (AssistAnalysis, DegenerateRecording)
{
    const Signal recordings[] = {Signal(), sine (0.25, -20.0f), sine (0.1, -6.0f)};

    for (const auto& signal : recordings)
    {
        const auto result = analyse (signal, defaultSettings());
        SCOPED_TRACE (signal.size());
        EXPECT_EQ (result.status, 0);
        EXPECT_EQ (result.inputGainDb, 24.0f);
        EXPECT_TRUE (result.inputClamped);
        EXPECT_TRUE (result.peakReductionAtMax);
        EXPECT_EQ (result.peakReduction, 100.0f);
        EXPECT_EQ (result.reachedGrDb, 0.0f);
        EXPECT_EQ (result.outputGainDb, 0.0f);
    }
}

// A programme too quiet and too gentle for the target even at peak reduction 100.
TEST (AssistAnalysis, TargetOutOfReachEndsAtPeakReductionHundred)
{
    // -70 dBFS mean square would need +49 dB: at +24 the cell reduces it by less than 6 dB even at
    // peak reduction 100.
    auto settings = defaultSettings();
    settings.targetGrDb = 6.0f;
    const auto recording = record (sine (3.0, -70.0f));
    const auto result = OptoAssist::analyse (recording.capture(), settings);
    const float atHundred = OptoAssist::averageGrDb (recording.capture(), result.inputGainDb, 100.0f, false, 1.0f, nullptr);

    ASSERT_LT (atHundred, settings.targetGrDb - 0.3f);
    EXPECT_TRUE (result.peakReductionAtMax);
    EXPECT_EQ (result.peakReduction, 100.0f);
    EXPECT_EQ (result.reachedGrDb, atHundred);
}

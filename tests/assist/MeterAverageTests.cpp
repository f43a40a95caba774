#include "AssistTestSupport.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "assist/LoudnessTrack.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tb;
using namespace tb::test;

namespace
{
// A one-pole average of a unit step after n samples: 1 - exp (-n / (rate tau)), in dB.
double stepResponseDb (int numSamples, double rate, double tauSeconds)
{
    return 10.0 * std::log10 (1.0 - std::exp (-numSamples / (rate * tauSeconds)));
}

constexpr double kMeterTau = 0.065;

struct StepRow
{
    double rate;
    double seconds;
};

// 20 ms, 65 ms and 130 ms at two rates: a 75 ms or a 55 ms average misses every row by 0.1 dB
// or more (0.38 dB at 65 ms).
const StepRow kStepRows[] = {{48000.0, 0.02}, {48000.0, 0.065}, {48000.0, 0.13}, {44100.0, 0.065}, {96000.0, 0.04}};
} // namespace

// The input meter's mean-square average: a unit step of DC reads the analytic 65 ms response.
TEST (MeterAverage, InputMeterIsA65MsOnePole)
{
    for (const auto& row : kStepRows)
    {
        const int n = static_cast<int> (row.seconds * row.rate);
        OptoProcessor processor;
        processor.apvts.getParameter (ParamIds::osLive)->setValueNotifyingHost (0.0f);
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (processor.setBusesLayout (mono));
        processor.setRateAndBufferSizeDetails (row.rate, n);
        processor.prepareToPlay (row.rate, n);

        juce::AudioBuffer<float> block (1, n);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, n);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        SCOPED_TRACE (::testing::Message() << row.rate << " Hz, " << row.seconds << " s");
        EXPECT_NEAR (processor.inDb.load(), stepResponseDb (n, row.rate, kMeterTau), 0.003);
    }
}

// The ASSIST loudness track is the same average: the same step reads the same, and a power
// gain of 4 lifts it by 6.02 dB.
TEST (MeterAverage, LoudnessTrackIsTheSame65MsOnePole)
{
    for (const auto& row : kStepRows)
    {
        const int n = static_cast<int> (row.seconds * row.rate);
        const std::vector<float> power (static_cast<size_t> (n), 1.0f);
        std::vector<float> levels;

        SCOPED_TRACE (::testing::Message() << row.rate << " Hz, " << row.seconds << " s");
        loudness::track (power.data(), n, 1.0f, row.rate, levels);
        EXPECT_NEAR (levels.back(), stepResponseDb (n, row.rate, kMeterTau), 0.003);

        loudness::track (power.data(), n, 4.0f, row.rate, levels);
        EXPECT_NEAR (levels.back(), stepResponseDb (n, row.rate, kMeterTau) + 10.0 * std::log10 (4.0), 0.003);
    }
}

#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace tb::test;

namespace
{
constexpr int kBlock = 512;

// Meter values settle to 10 log10 (mean square); a full-scale sine has mean square 1/2.
const float kFullScaleSineDb = static_cast<float> (10.0 * std::log10 (0.5));

juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, numSamples);
    return buffer;
}

int indexOfPeak (const juce::AudioBuffer<float>& buffer, int channel)
{
    const float* samples = buffer.getReadPointer (channel);
    int best = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (samples[i]) > std::abs (samples[best]))
            best = i;
    return best;
}
} // namespace

// With mix 0 and no oversampling the output is the input times the smoothed input gain.
TEST (BlockChain, InputGainJumpRampsLinearlyOver960SamplesWithoutRestarting)
{
    OptoProcessor processor;
    setPlain (processor, "osLive", 0.0f);
    setPlain (processor, "mixWetDry", 0.0f);
    prepareLikeHost (processor, kRate, 480);

    constexpr float input = 1.0e-3f;
    auto block = constant (2, 480, input);
    processOnce (processor, block);
    EXPECT_NEAR (block.getSample (0, 479) / input, 1.0f, 1.0e-6f);

    setPlain (processor, "inputGain", 12.0f);
    const float target = std::pow (10.0f, 12.0f / 20.0f);
    constexpr int rampSamples = 960; // 20 ms at 48 kHz

    // Three blocks of 480: the second one sets the same target again and must not restart.
    juce::AudioBuffer<float> out (2, 3 * 480);
    for (int b = 0; b < 3; ++b)
    {
        auto next = constant (2, 480, input);
        processOnce (processor, next);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, b * 480, next, c, 0, 480);
    }

    // Reference: the straight line from 1 to the target reached at sample 959; then flat.
    // Tolerance 1e-4 (2.5e-5 relative): the smoother adds its single-precision step 960 times.
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float expected = i < rampSamples ? 1.0f + (target - 1.0f) * static_cast<float> (i + 1) / rampSamples
                                               : target;
        ASSERT_NEAR (out.getSample (0, i) / input, expected, 1.0e-4f) << "sample " << i;
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i));
    }
}

TEST (BlockChain, PreparationSnapsSmoothersToTheCurrentParameters)
{
    OptoProcessor processor;
    setPlain (processor, "osLive", 0.0f);
    setPlain (processor, "mixWetDry", 0.0f);
    setPlain (processor, "inputGain", 12.0f);
    setPlain (processor, "outputGain", -6.0f);
    prepareLikeHost (processor, kRate, kBlock);

    auto block = constant (2, kBlock, 1.0e-3f);
    processOnce (processor, block);

    const float expected = 1.0e-3f * std::pow (10.0f, 6.0f / 20.0f);
    EXPECT_NEAR (block.getSample (0, 0), expected, expected * 1.0e-5f);
    EXPECT_NEAR (block.getSample (1, kBlock - 1), expected, expected * 1.0e-5f);
}

TEST (BlockChain, MetersReadMeanSquarePowerAndFloorAtMinus120)
{
    OptoProcessor processor;
    setPlain (processor, "mixWetDry", 0.0f);
    setPlain (processor, "outputGain", -6.0f);

    EXPECT_EQ (processor.grDb.load(), 0.0f);
    EXPECT_EQ (processor.inDb.load(), -60.0f);
    EXPECT_EQ (processor.outDb.load(), -60.0f);

    prepareLikeHost (processor, kRate, kBlock);

    // Silence right after preparation: the averages start from 0, so the floor shows at once.
    auto silence = constant (2, kBlock, 0.0f);
    processOnce (processor, silence);
    EXPECT_NEAR (processor.inDb.load(), -120.0f, 0.01f);
    EXPECT_NEAR (processor.outDb.load(), -120.0f, 0.01f);

    // One second of a full-scale 1 kHz sine (15 meter time constants): -3.01 dB within 0.05.
    render (processor, makeSine (2, 48000, 1000.0f, 1.0f), kBlock);
    EXPECT_NEAR (processor.inDb.load(), kFullScaleSineDb, 0.05f);
    // Mix 0 passes the dry copy, so the output meter reads the input minus 6 dB of output gain.
    EXPECT_NEAR (processor.outDb.load(), kFullScaleSineDb - 6.0f, 0.05f);

    // Three seconds of silence take the averages below the 1e-12 floor.
    render (processor, constant (2, 3 * 48000, 0.0f), kBlock);
    EXPECT_NEAR (processor.inDb.load(), -120.0f, 0.01f);
    EXPECT_NEAR (processor.outDb.load(), -120.0f, 0.01f);
}

TEST (BlockChain, MetersAverageTheProcessedChannelsOnly)
{
    // Reference: mean square of a full-scale sine is 1/2; averaged with a silent channel, 1/4.
    const struct
    {
        const char* label;
        juce::AudioChannelSet layout;
        int blockChannels;
        int loudChannel;
        float expectedDb;
    } rows[] = {
        {"mono", juce::AudioChannelSet::mono(), 1, 0, kFullScaleSineDb},
        {"stereo, both loud", juce::AudioChannelSet::stereo(), 2, -1, kFullScaleSineDb},
        {"stereo, left only", juce::AudioChannelSet::stereo(), 2, 0, kFullScaleSineDb - 3.0103f},
        {"stereo, loud third channel ignored", juce::AudioChannelSet::stereo(), 3, 2, -120.0f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        OptoProcessor processor;
        ASSERT_TRUE (processor.setBusesLayout ({{row.layout}, {row.layout}}));
        setPlain (processor, "mixWetDry", 0.0f);
        prepareLikeHost (processor, kRate, kBlock);

        const auto sine = makeSine (1, 48000, 1000.0f, 1.0f);
        juce::AudioBuffer<float> input (row.blockChannels, sine.getNumSamples());
        input.clear();
        for (int c = 0; c < row.blockChannels; ++c)
            if (row.loudChannel < 0 || row.loudChannel == c)
                input.copyFrom (c, 0, sine, 0, 0, sine.getNumSamples());

        const auto output = render (processor, input, kBlock);
        EXPECT_NEAR (processor.inDb.load(), row.expectedDb, 0.05f);
        EXPECT_NEAR (processor.outDb.load(), row.expectedDb, 0.05f);

        for (int c = 2; c < row.blockChannels; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST (BlockChain, GainReductionMeterShowsTheSettledCellReduction)
{
    // Worked value: a 1 kHz sine of peak 1.0 at 48 kHz, no oversampling, peak reduction 30,
    // Compress settles at about 6.6 dB of reduction (tolerance 0.15 dB on "about").
    OptoProcessor processor;
    setPlain (processor, "osLive", 0.0f);
    prepareLikeHost (processor, kRate, kBlock);

    render (processor, makeSine (2, 8 * 48000, 1000.0f, 1.0f), kBlock);
    EXPECT_NEAR (processor.grDb.load(), -6.6f, 0.15f);
}

// A click through every oversampling factor comes out L samples later in the wet and the dry
// share alike, L being the latency the processor reports.
TEST (BlockChain, ClickIsAlignedInWetAndDryAtEveryFactor)
{
    constexpr int clickAt = 1000;
    constexpr float clickPeak = 0.1f;

    juce::AudioBuffer<float> input (2, 4096);
    input.clear();
    input.setSample (0, clickAt, clickPeak);
    input.setSample (1, clickAt, clickPeak);

    for (int stage = 0; stage <= 7; ++stage)
    {
        SCOPED_TRACE (testing::Message() << "stage " << stage);
        std::map<float, juce::AudioBuffer<float>> outputs;
        int reported = -1;

        for (const float mix : {0.0f, 0.5f, 1.0f})
        {
            OptoProcessor processor;
            processor.setNonRealtime (true);
            setPlain (processor, "osRender", static_cast<float> (stage));
            setPlain (processor, "mixWetDry", mix);
            prepareLikeHost (processor, kRate, kBlock);

            reported = processor.getLatencySamples();
            EXPECT_EQ (reported, processor.oversampling().latencySamples());
            EXPECT_EQ (stage == 0, reported == 0);
            outputs[mix] = render (processor, input, kBlock);
        }

        const auto& dry = outputs[0.0f];
        const auto& half = outputs[0.5f];
        const auto& wet = outputs[1.0f];

        // Dry: the click itself, exactly L samples late, nothing else.
        for (int i = 0; i < dry.getNumSamples(); ++i)
            ASSERT_EQ (dry.getSample (0, i), i == clickAt + reported ? clickPeak : 0.0f) << "dry, sample " << i;

        // Wet: the band-limited click peaks at the same place: measured latency = reported.
        EXPECT_EQ (indexOfPeak (wet, 0) - clickAt, reported) << "measured wet latency";
        EXPECT_GT (std::abs (wet.getSample (0, clickAt + reported)), 0.5f * clickPeak);

        // Half: the plain sum of the two aligned shares.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < half.getNumSamples(); ++i)
                ASSERT_NEAR (half.getSample (c, i), 0.5f * (wet.getSample (c, i) + dry.getSample (c, i)), 1.0e-7f)
                    << "mix 0.5, channel " << c << ", sample " << i;
        EXPECT_EQ (indexOfPeak (half, 0) - clickAt, reported);
    }
}

// Mix 0 passes the input times the input and output gains, delayed by the reported latency.
TEST (BlockChain, MixZeroIsTheGainedInputDelayedByTheLatency)
{
    for (int stage = 0; stage <= 7; ++stage)
    {
        SCOPED_TRACE (testing::Message() << "stage " << stage);
        OptoProcessor processor;
        processor.setNonRealtime (true);
        setPlain (processor, "osRender", static_cast<float> (stage));
        setPlain (processor, "mixWetDry", 0.0f);
        setPlain (processor, "inputGain", 6.0f);
        setPlain (processor, "outputGain", -3.5f);
        prepareLikeHost (processor, kRate, kBlock);

        const int latency = processor.getLatencySamples();
        const auto input = makeNoise (2, 3000, 0.5f, 42 + stage);
        const auto output = render (processor, input, 300);
        const float gain = std::pow (10.0f, 6.0f / 20.0f) * std::pow (10.0f, -3.5f / 20.0f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                const float expected = i < latency ? 0.0f : gain * input.getSample (c, i - latency);
                ASSERT_NEAR (output.getSample (c, i), expected, 1.0e-6f) << "channel " << c << ", sample " << i;
            }
    }
}

TEST (BlockChain, WithoutOversamplingMixHalfOfASineSumsInPhase)
{
    // Reference: the cell alone (mix 1); at mix 0.5 the output must be the average of that and
    // the undelayed input, with no comb filtering from a misaligned dry share.
    OptoProcessor wetOnly;
    setPlain (wetOnly, "osLive", 0.0f);
    prepareLikeHost (wetOnly, kRate, kBlock);
    const auto input = makeSine (2, 9600, 440.0f, 0.05f);
    const auto wet = render (wetOnly, input, kBlock);

    OptoProcessor half;
    setPlain (half, "osLive", 0.0f);
    setPlain (half, "mixWetDry", 0.5f);
    prepareLikeHost (half, kRate, kBlock);
    const auto mixed = render (half, input, kBlock);

    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_NEAR (mixed.getSample (0, i), 0.5f * (wet.getSample (0, i) + input.getSample (0, i)), 1.0e-6f) << i;
}

TEST (BlockChain, EmptyBlocksChangeNothing)
{
    OptoProcessor processor;
    prepareLikeHost (processor, kRate, kBlock);
    render (processor, makeSine (2, 4800, 1000.0f, 0.5f), kBlock);

    const int latency4x = processor.getLatencySamples();
    const float meters[] = {processor.grDb.load(), processor.inDb.load(), processor.outDb.load()};

    setPlain (processor, "osLive", 3.0f);
    juce::AudioBuffer<float> noSamples (2, 0);
    juce::AudioBuffer<float> noChannels (0, kBlock);
    processOnce (processor, noSamples);
    processOnce (processor, noChannels);

    EXPECT_EQ (processor.getLatencySamples(), latency4x);
    EXPECT_EQ (processor.oversampling().activeStage(), 2);
    EXPECT_EQ (processor.grDb.load(), meters[0]);
    EXPECT_EQ (processor.inDb.load(), meters[1]);
    EXPECT_EQ (processor.outDb.load(), meters[2]);

    juce::AudioBuffer<float> oneSample (2, 1);
    oneSample.clear();
    processOnce (processor, oneSample);
    EXPECT_EQ (processor.oversampling().activeStage(), 3);
    EXPECT_NE (processor.getLatencySamples(), latency4x);
}

#include "AssistTestSupport.h"

#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace tb;
using namespace tb::test;

namespace
{
void tapBlock (AssistEngine& engine, std::vector<std::vector<float>> channels)
{
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());
    engine.recording().tap (pointers.data(), static_cast<int> (pointers.size()), static_cast<int> (channels[0].size()));
}

// A host's play head with a settable position; counts how often it is asked.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> position;
    mutable int calls = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        ++calls;
        return position;
    }
};

void setPlain (OptoProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void prepareStereo (OptoProcessor& processor, int blockSize)
{
    processor.setRateAndBufferSizeDetails (kRate, blockSize);
    processor.prepareToPlay (kRate, blockSize);
}
} // namespace

TEST (AssistCapture, HoldsFourteenSecondsAtTheBaseRate)
{
    const std::pair<double, int> rows[] = {{48000.0, 672000}, {44100.0, 617400}, {96000.0, 1344000}, {0.1, 1}, {0.0, 1}, {-48000.0, 1}};
    AssistEngine engine;

    for (const auto& [rate, capacity] : rows)
    {
        engine.recording().prepare (rate);
        EXPECT_EQ (engine.recording().capacity(), capacity) << rate;
        EXPECT_EQ (engine.recording().sampleRate(), rate);
    }
}

// Per sample: the mean of channels 0 and 1 and the mean of their squares; later channels are
// ignored; the peak is the largest absolute sample of the two.
TEST (AssistCapture, RecordsMeanAndMeanSquareOfTheFirstTwoChannels)
{
    struct Row
    {
        std::vector<float> frame; // one sample per channel
        float mean, meanSquare, peak;
    };
    const Row rows[] = {
        {{0.5f, -0.5f}, 0.0f, 0.25f, 0.5f},
        {{0.2f}, 0.2f, 0.2f * 0.2f, 0.2f},
        {{0.3f, 0.1f, 0.9f, -0.95f}, 0.2f, (0.3f * 0.3f + 0.1f * 0.1f) * 0.5f, 0.3f},
        {{-0.7f, 0.1f}, -0.3f, (0.7f * 0.7f + 0.1f * 0.1f) * 0.5f, 0.7f},
    };

    for (const auto& row : rows)
    {
        AssistEngine engine;
        engine.recording().prepare (kRate);
        engine.start (0.0);

        std::vector<std::vector<float>> channels;
        for (const float value : row.frame)
            channels.emplace_back (64, value);
        tapBlock (engine, channels);

        const auto recording = engine.recording().snapshot (std::numeric_limits<int>::max());
        SCOPED_TRACE (row.frame.size());
        ASSERT_EQ (engine.recording().written(), 64);
        ASSERT_EQ (recording.means.size(), 64u);
        for (size_t i = 0; i < 64; ++i)
        {
            EXPECT_FLOAT_EQ (recording.means[i], row.mean);
            EXPECT_FLOAT_EQ (recording.meanSquares[i], row.meanSquare);
        }
        EXPECT_EQ (engine.recording().peak(), row.peak);
    }
}

TEST (AssistCapture, RecordsNothingWhileNotListening)
{
    AssistEngine engine;
    engine.recording().prepare (kRate);
    tapBlock (engine, {std::vector<float> (100, 0.5f)});
    EXPECT_EQ (engine.recording().written(), 0);

    engine.start (0.0);
    tapBlock (engine, {std::vector<float> (100, 0.5f)});
    engine.cancel();
    tapBlock (engine, {std::vector<float> (100, 0.5f)});
    EXPECT_EQ (engine.recording().written(), 100);
    EXPECT_FALSE (engine.recording().listening());
}

TEST (AssistCapture, FullRecordingStopsGrowing)
{
    AssistEngine engine;
    engine.recording().prepare (100.0); // 1400 samples
    engine.start (0.0);

    Signal signal (2000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float> (i) * 1.0e-4f;
    feed (engine, signal, 300);

    EXPECT_EQ (engine.recording().written(), 1400);
    EXPECT_TRUE (engine.recording().listening()); // the run, not the tap, ends the listening
    const auto recording = engine.recording().snapshot (std::numeric_limits<int>::max());
    ASSERT_EQ (recording.means.size(), 1400u);
    EXPECT_EQ (recording.means.back(), signal[1399]);
    EXPECT_EQ (engine.recording().peak(), signal[1399]);
}

// The peak is an atomic maximum of every block's own peak: a quieter block never lowers it, a
// NaN never raises it, an infinity does.
TEST (AssistCapture, PeakIsTheMaximumOverTheBlocks)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> blocksAndPeaks[] = {
        {0.3f, 0.3f}, {-0.2f, 0.3f}, {-0.6f, 0.6f}, {std::nanf (""), 0.6f}, {0.1f, 0.6f}, {-inf, inf}, {0.5f, inf}};

    AssistEngine engine;
    engine.recording().prepare (kRate);
    engine.start (0.0);

    for (const auto& [value, peak] : blocksAndPeaks)
    {
        tapBlock (engine, {std::vector<float> (32, value), std::vector<float> (32, 0.0f)});
        EXPECT_EQ (engine.recording().peak(), peak) << value;
    }
    EXPECT_EQ (engine.recording().written(), 32 * 7);
}

// Preparation empties the recording and stops the tap but leaves the run in progress.
TEST (AssistCapture, PreparationEmptiesTheRecording)
{
    AssistEngine engine;
    engine.recording().prepare (kRate);
    engine.start (0.0);
    tapBlock (engine, {std::vector<float> (500, 0.4f)});
    ASSERT_EQ (engine.recording().written(), 500);

    engine.recording().prepare (44100.0);
    EXPECT_EQ (engine.recording().written(), 0);
    EXPECT_EQ (engine.recording().peak(), 0.0f);
    EXPECT_FALSE (engine.recording().listening());
    EXPECT_EQ (engine.runState(), 1);
    EXPECT_EQ (engine.recording().capacity(), 617400);

    tapBlock (engine, {std::vector<float> (500, 0.4f)});
    EXPECT_EQ (engine.recording().written(), 0);
}

// A tap that began before a restart (an editor reopened mid-run, then ASSIST pressed) must not
// write its count or peak into the new run, whether the old run had recorded samples or none.
TEST (AssistCapture, BlockClaimedBeforeARestartRecordsNothingIntoTheNewRun)
{
    for (const int recordedBefore : {0, 4800})
    {
        SCOPED_TRACE (recordedBefore);
        AssistEngine engine;
        engine.recording().prepare (kRate);
        engine.start (0.0);
        if (recordedBefore > 0)
            tapBlock (engine, {std::vector<float> (static_cast<size_t> (recordedBefore), 0.1f)});

        const std::vector<float> loud (256, 0.95f);
        const float* channels[] = {loud.data()};
        const auto claim = engine.recording().claimTap();         // the tap has begun...
        engine.start (1000.0);                        // ...the run restarts...
        engine.recording().recordBlock (claim, channels, 1, 256); // ...and the tap finishes.

        EXPECT_EQ (engine.recording().written(), 0);
        EXPECT_EQ (engine.recording().peak(), 0.0f);

        // The new run records from index 0.
        tapBlock (engine, {std::vector<float> (64, 0.25f)});
        EXPECT_EQ (engine.recording().written(), 64);
        EXPECT_EQ (engine.recording().peak(), 0.25f);
        const auto recording = engine.recording().snapshot (std::numeric_limits<int>::max());
        ASSERT_EQ (recording.means.size(), 64u);
        EXPECT_EQ (recording.means.front(), 0.25f);
    }
}

// In the processor the tap reads the raw host block: the input gain does not reach it.
TEST (AssistCapture, ProcessorRecordsBeforeTheInputGain)
{
    const auto signal = sine (0.05, -12.0f);
    std::vector<AssistEngine::Recording> recordings;

    for (const float gainDb : {0.0f, 12.0f})
    {
        OptoProcessor processor;
        setPlain (processor, ParamIds::inputGain, gainDb);
        prepareStereo (processor, 512);
        processor.startAssistRun();

        juce::AudioBuffer<float> block (2, static_cast<int> (signal.size()));
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal.data(), static_cast<int> (signal.size()));
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        processor.cancelAssistRun();
        recordings.push_back (processor.assist.recording().snapshot (std::numeric_limits<int>::max()));
    }

    ASSERT_EQ (recordings[0].means.size(), signal.size());
    EXPECT_EQ (recordings[0].means, signal);
    EXPECT_EQ (recordings[0].means, recordings[1].means);
    EXPECT_EQ (recordings[0].meanSquares, recordings[1].meanSquares);
    EXPECT_EQ (recordings[0].peak, recordings[1].peak);
}

// The play head is asked once per non-empty block inside processBlock, and nowhere else; start
// and poll use what the last block published.
TEST (AssistCapture, PlayHeadIsReadOnlyByProcessBlock)
{
    struct Row
    {
        std::optional<double> bpm; // nothing: the position carries no tempo
        bool hasPosition;
        bool playing;
        AssistEngine::Transport transport;
        double lengthSeconds;
    };
    const Row rows[] = {
        {120.0, true, true, AssistEngine::Transport::playing, 12.0},
        {200.0, true, false, AssistEngine::Transport::stopped, 9.6},
        {std::nullopt, true, true, AssistEngine::Transport::playing, 10.0},
        {480.0, false, true, AssistEngine::Transport::unknown, 10.0},
    };

    for (const auto& row : rows)
    {
        OptoProcessor processor;
        FakePlayHead playHead;
        juce::AudioPlayHead::PositionInfo info;
        if (row.bpm.has_value())
            info.setBpm (*row.bpm);
        info.setIsPlaying (row.playing);
        if (row.hasPosition)
            playHead.position = info;
        processor.setPlayHead (&playHead);
        prepareStereo (processor, 256);

        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        juce::AudioBuffer<float> empty (2, 0);
        processor.processBlock (empty, midi);

        SCOPED_TRACE (row.bpm.value_or (0.0));
        EXPECT_EQ (playHead.calls, 1);
        EXPECT_EQ (processor.assist.hostBpm(), row.hasPosition ? row.bpm.value_or (0.0) : 0.0);
        EXPECT_EQ (processor.assist.transport(), row.transport);

        processor.startAssistRun();
        processor.pollAssistRun();
        processor.cancelAssistRun();
        EXPECT_EQ (playHead.calls, 1);
        EXPECT_DOUBLE_EQ (processor.assist.lengthSeconds(), row.lengthSeconds);
        processor.setPlayHead (nullptr);
    }
}

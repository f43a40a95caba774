// The ASSIST hand-offs between threads, as real races: meant to run under the thread sanitizer
// as well as plainly.
#include "AssistTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace tb;
using namespace tb::test;

namespace
{
constexpr int kBlock = 64;

// Waits until the counter has moved by at least `steps` from `from`.
void waitFor (const std::atomic<int>& counter, int from, int steps)
{
    while (counter.load() - from < steps)
        std::this_thread::yield();
}
} // namespace

// The audio thread taps without pause while the message thread restarts the run. Each block's
// value is read after its tap began, so a block of the old value began before the restart: it
// must leave neither its count nor its peak nor its samples in the new run.
TEST (AssistThreads, RestartWhileATapIsInFlight)
{
    constexpr float kOld = 0.9f;
    constexpr float kNew = 0.1f;
    AssistEngine engine;
    engine.recording().prepare (kRate);

    std::atomic<float> value{kOld};
    std::atomic<int> taps{0};
    std::atomic<bool> quit{false};

    std::thread audio ([&]
                       {
                           std::vector<float> block (kBlock);
                           const float* channels[] = {block.data()};
                           while (! quit.load())
                           {
                               if (engine.recording().listening())
                               {
                                   const auto claim = engine.recording().claimTap();
                                   std::fill (block.begin(), block.end(), value.load());
                                   engine.recording().recordBlock (claim, channels, 1, kBlock);
                               }
                               taps.fetch_add (1);
                           } });

    for (int round = 0; round < 300; ++round)
    {
        // The old run records a good many blocks of the old value.
        value.store (kOld);
        engine.start (0.0);
        while (engine.recording().written() < 20 * kBlock)
            std::this_thread::yield();

        // From here every block that reads the value reads the new one; the restart follows.
        const int tapsBefore = taps.load();
        value.store (kNew);
        engine.start (1000.0);
        waitFor (taps, taps.load(), 3);
        engine.cancel();
        waitFor (taps, taps.load(), 2); // every tap that saw the run listening has finished

        const int recorded = engine.recording().written();
        const int tapsSince = taps.load() - tapsBefore;
        const auto recording = engine.recording().snapshot (std::numeric_limits<int>::max());

        ASSERT_LE (recorded, tapsSince * kBlock) << "round " << round;
        ASSERT_EQ (engine.recording().peak(), kNew) << "round " << round;
        ASSERT_EQ (recording.means.size(), static_cast<size_t> (recorded));
        for (const float mean : recording.means)
            ASSERT_EQ (mean, kNew) << "round " << round;
    }

    quit.store (true);
    audio.join();
}

// Preparation resizes the recording on the audio thread while the message thread copies it: the
// copy never sees a recording of another rate than its own, nor a half-resized one.
TEST (AssistThreads, PreparationAndCopyAreExclusive)
{
    constexpr double kRates[] = {1000.0, 1500.0}; // low rates keep preparation short
    const auto valueAt = [] (double rate)
    { return rate == 1000.0 ? 0.25f : 0.5f; };

    AssistEngine engine;
    engine.recording().prepare (kRates[0]);
    std::atomic<bool> quit{false};
    std::atomic<int> blocks{0};
    // Held while the message thread waits for a first block: on a loaded machine it may sleep
    // through many preparations, each of which empties the recording again.
    std::atomic<bool> preparing{true};

    std::thread audio ([&]
                       {
                           std::vector<float> block (256);
                           const float* channels[] = {block.data(), block.data()};
                           double rate = kRates[0];
                           for (int i = 0; ! quit.load(); ++i)
                           {
                               if (i % 8 == 0 && preparing.load())
                               {
                                   rate = kRates[(i / 8) % 2];
                                   engine.recording().prepare (rate);
                               }
                               std::fill (block.begin(), block.end(), valueAt (rate));
                               engine.recording().tap (channels, 2, 256);
                               blocks.fetch_add (1);
                           } });

    int copiesWithSamples = 0;
    for (int round = 0; round < 1000; ++round)
    {
        if (round % 4 == 0)
        {
            // Something recorded with preparations held; the copies then race those that follow.
            preparing.store (false);
            waitFor (blocks, blocks.load(), 2); // a preparation in flight has finished
            engine.start (0.0);
            while (engine.recording().written() == 0)
                std::this_thread::yield();
            preparing.store (true);
            waitFor (blocks, blocks.load(), round % 7);
        }
        const auto recording = engine.recording().snapshot (std::numeric_limits<int>::max());
        ASSERT_TRUE (recording.sampleRate == kRates[0] || recording.sampleRate == kRates[1]);
        ASSERT_LE (recording.means.size(), static_cast<size_t> (recording.sampleRate * AssistRecording::kCapacitySeconds));
        for (const float mean : recording.means)
            ASSERT_EQ (mean, valueAt (recording.sampleRate)) << "round " << round;
        copiesWithSamples += recording.means.empty() ? 0 : 1;
    }

    quit.store (true);
    audio.join();
    EXPECT_GT (copiesWithSamples, 0);
}

// The message thread's whole poll against preparation: with the clock past the time-out, every
// poll ends the run at once, copying the recording when it holds a second or more.
TEST (AssistThreads, PollAndPreparationAreExclusive)
{
    // Low rates keep preparation short next to the blocks, so runs often record a second.
    AssistEngine engine;
    engine.recording().prepare (800.0);
    engine.publishPlayHead (0.0, AssistEngine::Transport::stopped);
    std::atomic<bool> quit{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> preparing{true}; // held while a run records its second, as above

    std::thread audio ([&]
                       {
                           std::vector<float> block (256, 0.0f);
                           const float* channels[] = {block.data()};
                           for (int i = 0; ! quit.load(); ++i)
                           {
                               if (i % 32 == 0 && preparing.load())
                                   engine.recording().prepare (i % 64 == 0 ? 800.0 : 1600.0);
                               engine.recording().tap (channels, 1, 256);
                               blocks.fetch_add (1);
                           } });

    auto settings = defaultSettings();
    int copied = 0, tooShort = 0;
    for (int round = 0; round < 200; ++round)
    {
        // A second or more recorded with preparations held; the poll then races those that follow.
        preparing.store (false);
        waitFor (blocks, blocks.load(), 2);
        engine.start (0.0);
        while (engine.recording().written() < static_cast<int> (engine.recording().sampleRate()))
            std::this_thread::yield();
        preparing.store (true);
        waitFor (blocks, blocks.load(), round % 8);
        const auto outcome = pollUntilAnswer (engine, 1.0e9, settings);

        // Less than a second with the transport stopped times out; a second or more of silence
        // is copied, checked and found to be no signal.
        ASSERT_EQ (outcome.kind, AssistEngine::Poll::Kind::failure);
        ASSERT_TRUE (outcome.failureCode == AssistEngine::kNoSignal || outcome.failureCode == AssistEngine::kTimedOutWaiting);
        (outcome.failureCode == AssistEngine::kNoSignal ? copied : tooShort) += 1;
    }

    quit.store (true);
    audio.join();
    EXPECT_GT (copied, 0);
}

// An engine destroyed while its analysis runs waits for the worker; nothing runs on afterwards.
TEST (AssistThreads, DestructionDuringAnalysis)
{
    for (int round = 0; round < 5; ++round)
    {
        auto engine = std::make_unique<AssistEngine>();
        engine->recording().prepare (kRate);
        engine->start (0.0);
        feed (*engine, sine (2.0, -20.0f), 4800);
        EXPECT_EQ (engine->poll (20000.0, defaultSettings()).kind, AssistEngine::Poll::Kind::nothing);
        EXPECT_TRUE (engine->analysing());
        engine.reset();
    }
}

// The output guard's recovery runs on the audio thread. It must not wait for the message thread,
// which may at that moment be copying a finished ASSIST recording.
#include "EngineHarness.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace tb::test;

namespace
{
constexpr int kBlock = 512;
// Far longer than any recovery takes; an audio thread still out by then is waiting for the copy.
constexpr auto kDeadlockBound = std::chrono::seconds (20);

OptoProcessor* processorUnderTest = nullptr;
std::atomic<bool> recoveredDuringCopy{false};
std::atomic<bool> guardTripped{false};

// Runs on the message thread inside the copy of the recording: one audio block that trips the
// guard, on a thread of its own, while the copy waits here.
void tripTheGuardWhileCopying()
{
    std::atomic<bool> done{false};
    std::thread audio ([&]
                       {
                           auto block = makeSine (2, kBlock, 1000.0f, 0.5f);
                           block.setSample (1, kBlock - 1, std::numeric_limits<float>::quiet_NaN());
                           processOnce (*processorUnderTest, block);
                           guardTripped = block.getMagnitude (0, kBlock) == 0.0f;
                           done = true; });

    const auto deadline = std::chrono::steady_clock::now() + kDeadlockBound;
    while (! done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    recoveredDuringCopy = done.load();
    audio.join();
}
} // namespace

TEST (RecoveryDuringCopy, TheAudioThreadNeverWaitsForTheRecordingCopy)
{
    OptoProcessor processor;
    prepareLikeHost (processor, kRate, kBlock);
    processorUnderTest = &processor;

    // A run that has recorded its whole length: the next poll copies it.
    processor.startAssistRun();
    const int blocks = static_cast<int> (processor.assist.lengthSeconds() * kRate) / kBlock + 1;
    for (int b = 0; b < blocks; ++b)
    {
        auto block = makeSine (2, kBlock, 1000.0f, 0.1f);
        processOnce (processor, block);
    }
    ASSERT_GE (processor.assist.recording().written(), static_cast<int> (processor.assist.lengthSeconds() * kRate));

    // The copy's first large allocation happens with the recording held against resizing.
    interceptNextLargeAllocation (sizeof (float) * 1000, tripTheGuardWhileCopying);
    const auto outcome = processor.pollAssistRun();
    interceptNextLargeAllocation (0, nullptr);

    EXPECT_TRUE (recoveredDuringCopy.load()) << "the audio thread waited for the copy";
    EXPECT_TRUE (guardTripped.load());
    // The run goes on to its analysis with the copy it made.
    EXPECT_EQ (outcome.kind, tb::AssistEngine::Poll::Kind::nothing);
    EXPECT_TRUE (processor.assist.analysing());

    // The processor plays on from a fresh preparation.
    auto after = makeSine (2, kBlock, 1000.0f, 0.5f);
    processOnce (processor, after);
    EXPECT_GT (after.getMagnitude (0, kBlock), 0.0f);
    EXPECT_TRUE (std::isfinite (after.getMagnitude (0, kBlock)));
}

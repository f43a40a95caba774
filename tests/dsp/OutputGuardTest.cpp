#include "dsp/OutputGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

struct Trip
{
    const char* name;
    float value;
    bool trips;
};

const float kNextAbove1000 = std::nextafter (1000.0f, 2000.0f);

const Trip kTrips[] = {
    {"1000 passes", 1000.0f, false},
    {"-1000 passes", -1000.0f, false},
    {"next float above 1000", kNextAbove1000, true},
    {"next float below -1000", -kNextAbove1000, true},
    {"+infinity", std::numeric_limits<float>::infinity(), true},
    {"-infinity", -std::numeric_limits<float>::infinity(), true},
    {"quiet NaN", std::numeric_limits<float>::quiet_NaN(), true},
    {"negative NaN", -std::numeric_limits<float>::quiet_NaN(), true},
    {"signalling NaN", std::numeric_limits<float>::signaling_NaN(), true},
    {"largest finite", std::numeric_limits<float>::max(), true},
    {"zero", 0.0f, false},
    {"negative zero", -0.0f, false},
    {"denormal", std::numeric_limits<float>::denorm_min(), false},
    {"ordinary sample", -0.5f, false},
};

// A buffer of `channels` x 64 samples of a quiet sine, with `bad` written at one place.
juce::AudioBuffer<float> makeBlock (int channels, int samples = 64)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.1f * static_cast<float> (i + c)));
    return buffer;
}

bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;
    return true;
}

} // namespace

TEST (OutputGuard, TripLimitIsOneThousand)
{
    std::uint32_t bits;
    const float limit = tb::OutputGuard::kTripLimit;
    std::memcpy (&bits, &limit, sizeof bits);
    EXPECT_EQ (limit, 1000.0f);
    EXPECT_FALSE (tb::OutputGuard::isRunaway (limit));
    EXPECT_TRUE (tb::OutputGuard::isRunaway (kNextAbove1000));
}

// Each value placed as the last sample of the last channel: the one place a scan that stops
// early would miss.
TEST (OutputGuard, SampleTable)
{
    for (const auto& t : kTrips)
    {
        SCOPED_TRACE (t.name);
        EXPECT_EQ (tb::OutputGuard::isRunaway (t.value), t.trips);

        auto buffer = makeBlock (2);
        const auto original = makeBlock (2);
        buffer.setSample (1, 63, t.value);
        int recoveries = 0;
        {
            tb::OutputGuard::Scope guard (buffer, [&recoveries]
                                          { ++recoveries; });
        }
        EXPECT_EQ (recoveries, t.trips ? 1 : 0);
        if (t.trips)
        {
            EXPECT_TRUE (isSilent (buffer));
            EXPECT_TRUE (buffer.hasBeenCleared());
        }
        else
        {
            // A passing block is left exactly as it was.
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < 64; ++i)
                {
                    if (c == 0 || i < 63)
                    {
                        ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
                    }
                }
            }
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (1) + 63, &t.value, sizeof (float)), 0);
        }
    }
}

// The chain never touches a third channel, but the guard inspects every channel.
TEST (OutputGuard, BadSampleInAThirdChannelTrips)
{
    auto buffer = makeBlock (3);
    buffer.setSample (2, 10, std::numeric_limits<float>::infinity());
    int recoveries = 0;
    {
        tb::OutputGuard::Scope guard (buffer, [&recoveries]
                                      { ++recoveries; });
    }
    EXPECT_EQ (recoveries, 1);
    EXPECT_TRUE (isSilent (buffer));
}

// Many bad samples: one recovery, the whole block silenced, all channels.
TEST (OutputGuard, RecoveryRunsOnceAndSilencesEveryChannel)
{
    auto buffer = makeBlock (4, 512);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 512; i += 3)
            buffer.setSample (c, i, std::numeric_limits<float>::quiet_NaN());
    int recoveries = 0;
    {
        tb::OutputGuard::Scope guard (buffer, [&recoveries]
                                      { ++recoveries; });
    }
    EXPECT_EQ (recoveries, 1);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_TRUE (buffer.hasBeenCleared());
}

// The check runs when the scope ends, on whichever path it ends: after an early return the
// block as the host receives it is inspected.
TEST (OutputGuard, ChecksTheBlockAsItIsWhenTheScopeEnds)
{
    auto buffer = makeBlock (2);
    int recoveries = 0;
    const auto process = [&] (bool leaveEarly)
    {
        tb::OutputGuard::Scope guard (buffer, [&recoveries]
                                      { ++recoveries; });
        buffer.setSample (0, 5, std::numeric_limits<float>::infinity()); // written after arming
        if (leaveEarly)
            return;
        buffer.setSample (0, 6, 0.0f);
    };
    process (true);
    EXPECT_EQ (recoveries, 1);
    EXPECT_TRUE (isSilent (buffer));

    buffer = makeBlock (2);
    process (false);
    EXPECT_EQ (recoveries, 2);
}

// Blocks without samples or without channels are never inspected and never recover.
TEST (OutputGuard, EmptyBlocksAreNotInspected)
{
    for (const auto& [channels, samples] : {std::pair{0, 64}, std::pair{2, 0}, std::pair{0, 0}})
    {
        SCOPED_TRACE (std::to_string (channels) + " channels, " + std::to_string (samples) + " samples");
        juce::AudioBuffer<float> buffer (channels, samples);
        int recoveries = 0;
        {
            tb::OutputGuard::Scope guard (buffer, [&recoveries]
                                          { ++recoveries; });
        }
        EXPECT_EQ (recoveries, 0);
        EXPECT_EQ (buffer.getNumChannels(), channels);
        EXPECT_EQ (buffer.getNumSamples(), samples);
    }
}

// A buffer whose clear flag is set while a sample trips (written through a read pointer) is
// zeroed anyway: after a trip the flag says nothing about the samples.
TEST (OutputGuard, ClearFlagDoesNotSpareATrippedBlock)
{
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    ASSERT_TRUE (buffer.hasBeenCleared());
    const_cast<float*> (buffer.getReadPointer (1))[31] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE (buffer.hasBeenCleared());

    int recoveries = 0;
    {
        tb::OutputGuard::Scope guard (buffer, [&recoveries]
                                      { ++recoveries; });
    }
    EXPECT_EQ (recoveries, 1);
    EXPECT_TRUE (isSilent (buffer));
    EXPECT_TRUE (buffer.hasBeenCleared());
}

// The processor driven by a careless host, from fixed seeds: block sizes from 0 to 8192 (longer
// than prepared too), re-preparations between blocks at rates from 22.05 to 192 kHz with the
// bus layout changing, parameter changes before every block, the offline flag and the shared
// oversampling pair flipping, ASSIST captures armed, extra channels, and bursts of NaN, ±Inf and
// ±1e30 in the input. After every block: every sample finite and within the guard's limit; no
// allocation unless the guard re-prepared the chain; the reported latency that of exactly the
// stage the parameters ask for, reported only when that stage changed or the chain was prepared.
#include "../engine/EngineHarness.h"
#include "../support/AllocationCounter.h"
#include "dsp/OutputGuard.h"
#include "oversampling/OsRack.h"
#include "oversampling/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tb::test;

namespace
{
constexpr int kBlocksPerSeed = 1500;
constexpr int kMaxHostBlock = 8192;
constexpr int kMaxChannels = 3; // a stereo layout plus one channel the host should not send
constexpr double kMinRate = 22050.0;
constexpr double kMaxRate = 192000.0;
constexpr double kStandardRates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

// Clean input peaks at 0 dBFS. With both gains at +24 dB the dry path reaches about 250 and the
// compressed wet path less, so a block of clean input never trips the 1000 limit: a trip means
// a fault reached the output.
constexpr float kCleanPeak = 1.0f;
constexpr float kDenormalLevel = 1.0e-39f; // below the smallest normal float, about 1.2e-38

const char* const kParameterIds[] = {"inputGain", "peakReduction", "outputGain", "mode", "mixWetDry", "vuRef", "assistDepth", "osLive", "osRender", "osGlobal", "helpTooltips"};

const float kFaultValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f};

// Counts every preparation (the guard's recovery calls prepareToPlay too) and every latency
// report, without allocating.
class StressedProcessor : public OptoProcessor
{
public:
    long preparations = 0;
    long latencyReports = 0;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override
    {
        ++preparations;
        OptoProcessor::prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
    }

protected:
    void reportLatency (int samples) override
    {
        ++latencyReports;
        OptoProcessor::reportLatency (samples);
    }
};

// Latency in base-rate samples for each stage count 0..7, from the framework's own oversamplers.
std::array<int, 8> frameworkLatencies()
{
    std::array<int, 8> latencies{};

    for (size_t stages = 1; stages < latencies.size(); ++stages)
    {
        auto reference = tb::Oversampler::makeFrameworkReference (2, stages);
        reference->initProcessing (16);
        latencies[stages] = static_cast<int> (std::lround (reference->getLatencyInSamples()));
    }

    return latencies;
}

// The stage the current parameters, offline flag and shared pair ask for.
int wantedStage (StressedProcessor& processor)
{
    const bool global = plainValue (processor, "osGlobal") >= 0.5f;
    const auto& pair = tb::OsRack::global();
    const int live = global ? pair.live.load() : static_cast<int> (plainValue (processor, "osLive"));
    const int render = global ? pair.render.load() : static_cast<int> (plainValue (processor, "osRender"));
    return processor.isNonRealtime() ? std::clamp (render, 0, 7) : std::clamp (live, 0, 4);
}

struct Figures
{
    long blocks = 0;
    long emptyBlocks = 0;
    long oversizeBlocks = 0;
    long extraChannelBlocks = 0;
    long samples = 0;
    long hostPreparations = 0;
    long layoutChanges = 0;
    long faultBlocks = 0;
    long faultSamples = 0;
    long trips = 0;
    long faultsInFlight = 0; // bursts that had not tripped the guard when the host re-prepared or the run ended
    long stageChanges = 0;
    long recoveryAllocations = 0;
};

class Host
{
public:
    explicit Host (unsigned seed)
        : rng (seed)
        , storage (kMaxChannels, kMaxHostBlock)
        , extraBefore (static_cast<size_t> (kMaxHostBlock))
    {
    }

    double uniform (double lo, double hi) { return std::uniform_real_distribution<double> (lo, hi) (rng); }
    int uniformInt (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); }
    bool chance (double p) { return uniform (0.0, 1.0) < p; }

    double pickRate()
    {
        if (chance (0.5))
            return kStandardRates[uniformInt (0, static_cast<int> (std::size (kStandardRates)) - 1)];
        return uniform (kMinRate, kMaxRate);
    }

    // Log-uniform from 1 to the longest host block.
    int pickPreparedBlock() { return static_cast<int> (std::exp (uniform (0.0, std::log (static_cast<double> (kMaxHostBlock))))); }

    int pickBlockSize()
    {
        const double r = uniform (0.0, 1.0);
        if (r < 0.05)
            return 0;
        if (r < 0.20)
            return preparedBlock < kMaxHostBlock ? uniformInt (preparedBlock + 1, kMaxHostBlock) : kMaxHostBlock;
        if (r < 0.30)
            return uniformInt (1, 16);
        return uniformInt (1, preparedBlock);
    }

    void fillClean (int numChannels, int numSamples)
    {
        const int kind = uniformInt (0, 4); // silence, denormal noise, noise, a sine, a full-scale square
        const float level = kCleanPeak * static_cast<float> (std::pow (10.0, uniform (-4.0, 0.0)));
        const double step = uniform (0.001, 3.1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = storage.getWritePointer (c);
            for (int i = 0; i < numSamples; ++i)
            {
                const double phase = step * (i + c * 17);
                switch (kind)
                {
                    case 0:
                        x[i] = 0.0f;
                        break;
                    case 1:
                        x[i] = kDenormalLevel * noise (rng);
                        break;
                    case 2:
                        x[i] = level * noise (rng);
                        break;
                    case 3:
                        x[i] = level * static_cast<float> (std::sin (phase));
                        break;
                    default:
                        x[i] = std::sin (phase) >= 0.0 ? kCleanPeak : -kCleanPeak;
                        break;
                }
            }
        }
    }

    std::mt19937 rng;
    juce::AudioBuffer<float> storage;
    std::vector<float> extraBefore;
    int preparedBlock = 512;
};

juce::AudioProcessor::BusesLayout layoutOf (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

// The shared pair is process-wide: put back what the run found, however it ends.
struct PairRestorer
{
    explicit PairRestorer (tb::OsRack::SharedPair& pairToRestore)
        : pair (pairToRestore)
        , live (pair.live.load())
        , render (pair.render.load())
    {
    }

    ~PairRestorer()
    {
        pair.live.store (live);
        pair.render.store (render);
    }

    tb::OsRack::SharedPair& pair;
    const int live;
    const int render;
};

class ProcessorStress : public ::testing::TestWithParam<unsigned>
{
};

TEST_P (ProcessorStress, SurvivesACarelessHost)
{
    const unsigned seed = GetParam();
    const auto latencies = frameworkLatencies();
    Host host (seed);
    Figures figures;
    StressedProcessor processor;
    auto& pair = tb::OsRack::global();
    const PairRestorer restorer (pair);

    int layoutChannels = 2;
    int reportedStage = -1; // the stage whose latency the host last heard
    bool tainted = false;   // a fault went in since the chain was last prepared
    int burstLeft = 0;

    auto hostPrepare = [&]
    {
        processor.releaseResources();

        if (figures.hostPreparations > 0 && host.chance (0.25))
        {
            layoutChannels = 3 - layoutChannels;
            ASSERT_TRUE (processor.setBusesLayout (layoutOf (layoutChannels)));
            ++figures.layoutChanges;
        }

        host.preparedBlock = host.pickPreparedBlock();
        const long reportsBefore = processor.latencyReports;
        prepareLikeHost (processor, host.pickRate(), host.preparedBlock);
        const int wanted = wantedStage (processor);
        EXPECT_EQ (processor.latencyReports, reportsBefore + 1) << "every preparation reports";
        EXPECT_EQ (processor.oversampling().activeStage(), wanted);
        EXPECT_EQ (processor.getLatencySamples(), latencies[static_cast<size_t> (wanted)]) << "stage " << wanted;
        reportedStage = wanted;

        figures.faultsInFlight += tainted ? 1 : 0;
        tainted = false;
        ++figures.hostPreparations;
    };

    for (int b = 0; b < kBlocksPerSeed; ++b)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + ", block " + std::to_string (b));

        if (b == 0 || host.chance (0.03))
        {
            hostPrepare();
            if (HasFatalFailure())
                return;
        }

        // The message thread's share between two blocks: parameters, offline flag, shared pair.
        for (int k = host.uniformInt (1, 4); k > 0; --k)
        {
            auto* parameter = processor.apvts.getParameter (kParameterIds[host.uniformInt (0, static_cast<int> (std::size (kParameterIds)) - 1)]);
            parameter->setValueNotifyingHost (static_cast<float> (host.uniform (0.0, 1.0)));
        }
        if (host.chance (0.05))
            processor.setNonRealtime (! processor.isNonRealtime());
        if (host.chance (0.03))
        {
            pair.live.store (host.uniformInt (-3, 9));
            pair.render.store (host.uniformInt (-3, 9));
        }
        if (host.chance (0.01))
            processor.startAssistRun();

        const int numSamples = host.pickBlockSize();
        const bool extraChannel = host.chance (0.1);
        const int numChannels = host.chance (0.01) ? 0 : layoutChannels + (extraChannel ? 1 : 0);
        host.fillClean (numChannels, numSamples);

        if (burstLeft == 0 && host.chance (0.04))
            burstLeft = host.uniformInt (1, 4);

        if (burstLeft > 0 && numSamples > 0 && numChannels > 0)
        {
            const int count = host.uniformInt (1, 8);
            for (int f = 0; f < count; ++f)
            {
                // One draw per statement: the order of a call's arguments is unspecified.
                const int channel = host.uniformInt (0, numChannels - 1);
                const int sample = host.uniformInt (0, numSamples - 1);
                host.storage.setSample (channel, sample, kFaultValues[host.uniformInt (0, static_cast<int> (std::size (kFaultValues)) - 1)]);
            }
            --burstLeft;
            tainted = true;
            ++figures.faultBlocks;
            figures.faultSamples += count;
        }

        // Channels the chain leaves alone: beyond the first two, or beyond the prepared layout.
        const int firstUntouched = std::min (2, layoutChannels);
        for (int c = firstUntouched; c < numChannels; ++c)
            std::copy_n (host.storage.getReadPointer (c), numSamples, host.extraBefore.begin());

        juce::AudioBuffer<float> block (host.storage.getArrayOfWritePointers(), numChannels, numSamples);
        juce::MidiBuffer midi;
        const long preparationsBefore = processor.preparations;
        const long reportsBefore = processor.latencyReports;
        const int latencyBefore = processor.getLatencySamples();
        const int stageBefore = processor.oversampling().activeStage();

        startCountingAllocations();
        processor.processBlock (block, midi);
        const long allocations = stopCountingAllocations();

        const bool tripped = processor.preparations > preparationsBefore;
        const bool empty = numSamples == 0 || numChannels == 0;
        ++figures.blocks;
        figures.samples += numSamples;
        figures.emptyBlocks += empty ? 1 : 0;
        figures.oversizeBlocks += numSamples > host.preparedBlock ? 1 : 0;
        figures.extraChannelBlocks += extraChannel && numChannels > 0 ? 1 : 0;

        for (int c = 0; c < numChannels; ++c)
        {
            const float* out = block.getReadPointer (c);
            const auto bad = std::find_if (out, out + numSamples, [] (float x)
                                           { return ! std::isfinite (x) || std::abs (x) > tb::OutputGuard::kTripLimit; });
            ASSERT_EQ (bad, out + numSamples) << "channel " << c << ", sample " << (bad - out) << " of " << numSamples << ": " << *bad;
        }

        if (tripped)
        {
            ++figures.trips;
            figures.recoveryAllocations += allocations;
            ASSERT_TRUE (tainted) << "the guard tripped on clean input";
            ASSERT_EQ (processor.preparations, preparationsBefore + 1) << "one recovery per trip";
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    ASSERT_EQ (block.getSample (c, i), 0.0f) << "a tripped block is silent";
            tainted = false;
        }
        else
        {
            ASSERT_EQ (allocations, 0) << "processBlock allocated without a recovery";
            for (int c = firstUntouched; c < numChannels; ++c)
                ASSERT_TRUE (std::equal (host.extraBefore.begin(), host.extraBefore.begin() + numSamples, block.getReadPointer (c))) << "channel " << c << " was touched";
        }

        if (empty)
        {
            ASSERT_FALSE (tripped) << "an empty block is never inspected";
            ASSERT_EQ (processor.latencyReports, reportsBefore) << "an empty block reports nothing";
            ASSERT_EQ (processor.getLatencySamples(), latencyBefore);
            ASSERT_EQ (processor.oversampling().activeStage(), stageBefore);
            continue;
        }

        const int wanted = wantedStage (processor);
        const long expectedReports = (wanted != reportedStage ? 1 : 0) + (tripped ? 1 : 0);
        figures.stageChanges += wanted != stageBefore ? 1 : 0;
        ASSERT_EQ (processor.oversampling().activeStage(), wanted);
        ASSERT_EQ (processor.getLatencySamples(), latencies[static_cast<size_t> (wanted)]) << "stage " << wanted;
        ASSERT_EQ (processor.latencyReports - reportsBefore, expectedReports) << "stage " << reportedStage << " to " << wanted << (tripped ? ", tripped" : "");
        reportedStage = wanted;
    }

    figures.faultsInFlight += tainted ? 1 : 0;

    // The run must have met every hazard it is meant to.
    EXPECT_GT (figures.emptyBlocks, 0);
    EXPECT_GT (figures.oversizeBlocks, 0);
    EXPECT_GT (figures.extraChannelBlocks, 0);
    EXPECT_GT (figures.layoutChanges, 0);
    EXPECT_GT (figures.faultBlocks, 0);
    EXPECT_GT (figures.trips, 0);
    EXPECT_GT (figures.stageChanges, 0);

    std::cout << "stress seed " << seed << ": " << figures.blocks << " blocks (" << figures.samples << " samples; "
              << figures.emptyBlocks << " empty, " << figures.oversizeBlocks << " longer than prepared, "
              << figures.extraChannelBlocks << " with an extra channel), " << figures.hostPreparations << " host preparations ("
              << figures.layoutChanges << " layout changes), " << figures.stageChanges << " stage changes; "
              << figures.faultSamples << " faults injected in " << figures.faultBlocks << " blocks, "
              << figures.trips << " guard trips, " << figures.faultsInFlight << " bursts still untripped at a host preparation or the end, "
              << figures.recoveryAllocations << " allocations, all in recoveries" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (FixedSeeds, ProcessorStress, ::testing::Values (1u, 2u, 3u, 4u), [] (const auto& testInfo)
                          { return "seed" + std::to_string (testInfo.param); });
} // namespace

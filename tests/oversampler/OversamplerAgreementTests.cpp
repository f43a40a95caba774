// The block-wise oversampler against the framework's oversampler built by the rack: the same
// latency, and the same up- and downsampled signals on programme material.
#include "oversampling/OsRack.h"
#include "oversampling/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kMaxBlock = 512;
constexpr double kRate = 48000.0;

// The two implementations add the same products in the same order, in expressions of the
// same shape, so every sample must come out bit for bit as the framework's, on either kernel.

// Varied lengths: shorter and longer than the kernels' passes (sixteen outputs with SSE2, tiles
// of 256 with the plain loops), ragged tails, the maximum block and a single sample.
const std::vector<int> kBlockSizes{512, 1, 17, 333, 16, 15, 512, 64, 2, 100, 480, 7};

struct Programme
{
    std::string name;
    std::function<float (int channel, int sample)> sample;
};

std::vector<Programme> programmes()
{
    auto noise = std::make_shared<std::vector<float>> (2 * 4096);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::generate (noise->begin(), noise->end(), [&]
                   { return uniform (rng); });

    return {
        {"click", [] (int ch, int i)
         { return i == 100 + 257 * ch ? (ch == 0 ? 1.0f : -1.0f) : 0.0f; }},
        {"sines", [] (int ch, int i)
         {
             const double t = i / kRate;
             const double twoPi = juce::MathConstants<double>::twoPi;
             return static_cast<float> (0.7 * std::sin (twoPi * (997.0 + 300.0 * ch) * t)
                                        + 0.29 * std::sin (twoPi * 15013.0 * t + ch));
         }},
        {"noise", [noise] (int ch, int i)
         { return (*noise)[static_cast<size_t> ((ch * 4096 + i) % 8192)]; }},
    };
}

// The cell stands in as a memoryless curve applied to both upsampled blocks alike, so the
// downsampling filters see harmonics above the base band too.
float shape (float x)
{
    return std::tanh (1.7f * x) * 0.9f;
}

struct Comparison
{
    long upMismatches = 0;
    long downMismatches = 0;
    float upError = 0.0f;
    float downError = 0.0f;
    float downPeak = 0.0f;

    void compareUp (float ours, float theirs)
    {
        upMismatches += ours != theirs ? 1 : 0;
        upError = std::max (upError, std::abs (ours - theirs));
    }

    void compareDown (float ours, float theirs)
    {
        downMismatches += ours != theirs ? 1 : 0;
        downError = std::max (downError, std::abs (ours - theirs));
        downPeak = std::max (downPeak, std::abs (theirs));
    }
};

// Runs every block size through both, feeding both downsamplers the framework's shaped
// upsampled block, so up and down are each compared on identical input.
void runBlocks (juce::dsp::Oversampling<float>& theirs, tb::Oversampler& ours, const Programme& programme, int numChannels, int& position, Comparison& result)
{
    juce::AudioBuffer<float> input (numChannels, kMaxBlock);
    juce::AudioBuffer<float> theirOut (numChannels, kMaxBlock);
    juce::AudioBuffer<float> ourOut (numChannels, kMaxBlock);

    for (const int n : kBlockSizes)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                input.setSample (ch, i, programme.sample (ch, position + i));
        position += n;

        const auto nSamples = static_cast<size_t> (n);
        const juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers(), static_cast<size_t> (numChannels), nSamples);
        auto theirUp = theirs.processSamplesUp (in);
        auto ourUp = ours.processSamplesUp (in);

        ASSERT_EQ (ourUp.getNumSamples(), theirUp.getNumSamples());
        ASSERT_EQ (ourUp.getNumChannels(), static_cast<size_t> (numChannels));

        for (size_t ch = 0; ch < static_cast<size_t> (numChannels); ++ch)
        {
            float* t = theirUp.getChannelPointer (ch);
            float* o = ourUp.getChannelPointer (ch);

            for (size_t i = 0; i < theirUp.getNumSamples(); ++i)
            {
                result.compareUp (o[i], t[i]);
                t[i] = shape (t[i]);
                o[i] = t[i];
            }
        }

        juce::dsp::AudioBlock<float> theirBlock (theirOut.getArrayOfWritePointers(), static_cast<size_t> (numChannels), nSamples);
        juce::dsp::AudioBlock<float> ourBlock (ourOut.getArrayOfWritePointers(), static_cast<size_t> (numChannels), nSamples);
        theirs.processSamplesDown (theirBlock);
        ours.processSamplesDown (ourBlock);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                result.compareDown (ourOut.getSample (ch, i), theirOut.getSample (ch, i));
    }
}

struct Shape
{
    int stages;
    int channels;
};

void PrintTo (const Shape& shape, std::ostream* os)
{
    *os << (1 << shape.stages) << "x, " << shape.channels << " channel(s)";
}

std::vector<Shape> allShapes()
{
    std::vector<Shape> shapes;
    for (int stages = 1; stages <= tb::OsRack::kNumStages; ++stages)
        for (int channels = 1; channels <= 2; ++channels)
            shapes.push_back ({stages, channels});
    return shapes;
}

class OversamplerAgreement : public ::testing::TestWithParam<Shape>
{
};

TEST_P (OversamplerAgreement, ReportsTheFrameworksLatencyAndFactor)
{
    const auto [stages, channels] = GetParam();
    auto theirs = tb::Oversampler::makeFrameworkReference (static_cast<size_t> (channels), static_cast<size_t> (stages));
    tb::Oversampler ours (static_cast<size_t> (channels), static_cast<size_t> (stages));
    theirs->initProcessing (kMaxBlock);
    ours.initProcessing (kMaxBlock);

    EXPECT_EQ (ours.getLatencyInSamples(), theirs->getLatencyInSamples());
    EXPECT_EQ (ours.getLatencyInSamples(), std::round (ours.getLatencyInSamples()));
    EXPECT_EQ (ours.getOversamplingFactor(), theirs->getOversamplingFactor());
    EXPECT_EQ (ours.getOversamplingFactor(), size_t{1} << stages);
    EXPECT_EQ (ours.numChannels, static_cast<size_t> (channels));
}

TEST_P (OversamplerAgreement, MatchesTheFrameworkOnProgrammeAcrossBlocksAndReset)
{
    const auto [stages, channels] = GetParam();

    for (const auto& programme : programmes())
    {
        SCOPED_TRACE (programme.name);
        auto theirs = tb::Oversampler::makeFrameworkReference (static_cast<size_t> (channels), static_cast<size_t> (stages));
        tb::Oversampler ours (static_cast<size_t> (channels), static_cast<size_t> (stages));
        theirs->initProcessing (kMaxBlock);
        ours.initProcessing (kMaxBlock);

        Comparison result;
        int position = 0;
        runBlocks (*theirs, ours, programme, channels, position, result);

        // After a reset both start from silence again, mid-programme.
        theirs->reset();
        ours.reset();
        position = 0;
        runBlocks (*theirs, ours, programme, channels, position, result);

        EXPECT_EQ (result.upMismatches, 0) << "largest up difference " << result.upError;
        EXPECT_EQ (result.downMismatches, 0) << "largest down difference " << result.downError;
        EXPECT_GT (result.downPeak, 0.1f); // the comparison saw signal, not silence
    }
}

// The reported latency is where a click comes out: the peak of the up-then-down impulse
// response sits at the latency, in every channel.
TEST_P (OversamplerAgreement, ClickPeaksAtTheReportedLatency)
{
    const auto [stages, channels] = GetParam();
    tb::Oversampler ours (static_cast<size_t> (channels), static_cast<size_t> (stages));
    ours.initProcessing (kMaxBlock);

    juce::AudioBuffer<float> buffer (channels, kMaxBlock);
    buffer.clear();
    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample (ch, 0, 1.0f);

    juce::dsp::AudioBlock<float> block (buffer);
    ours.processSamplesUp (block);
    ours.processSamplesDown (block);

    const int latency = static_cast<int> (ours.getLatencyInSamples());
    ASSERT_LT (latency, kMaxBlock);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* out = buffer.getReadPointer (ch);
        const auto peak = std::max_element (out, out + kMaxBlock, [] (float a, float b)
                                            { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - out, latency) << "channel " << ch;
    }
}

// The build runs the kernel it asked for: SSE2 on x86 without fused multiply-add, plain C++
// elsewhere or when the build forces it, so a run of these tests always says which one it proved.
TEST (OversamplerKernel, IsTheOneTheBuildSelects)
{
    const std::string kernel = tb::Oversampler::kernelName();
    std::cout << "oversampler kernel: " << kernel << std::endl;

#if defined(VARELLO_EXPECT_PORTABLE_KERNEL) || defined(__FMA__) || ! (defined(__SSE2__) || defined(_M_X64))
    EXPECT_EQ (kernel, "portable");
#else
    EXPECT_EQ (kernel, "SSE2");
#endif
}

INSTANTIATE_TEST_SUITE_P (AllFactors, OversamplerAgreement, ::testing::ValuesIn (allShapes()), [] (const auto& testInfo)
                          { return std::to_string (1 << testInfo.param.stages) + "x_" + std::to_string (testInfo.param.channels) + "ch"; });

} // namespace

// Up then down through the framework's oversampler (built with the same filters) and through
// tb::Oversampler, per factor: CPU seconds per 60 s of stereo 48 kHz at 512-sample blocks,
// the speed-up, and the largest output difference between the two on the same programme.
#include "BenchSupport.h"
#include "oversampling/OsRack.h"
#include "oversampling/Oversampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
using namespace tb::bench;

constexpr double kRunSeconds = 20.0; // per repetition, scaled to 60 s
constexpr int kRepetitions = 3;      // the fastest counts: the machine is shared

// CPU seconds for totalSamples of programme, up and down per block; the last block's output
// stays in out.
template <typename Os>
double run (Os& os, const juce::AudioBuffer<float>& programme, int totalSamples, juce::AudioBuffer<float>& out)
{
    os.initProcessing (kBlock);
    os.reset();
    const int loop = programme.getNumSamples();
    juce::ScopedNoDenormals noDenormals;

    const double start = threadCpuSeconds();
    for (int pos = 0; pos < totalSamples; pos += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, 0, programme, ch, pos % loop, kBlock);
        juce::dsp::AudioBlock<float> block (out);
        auto up = os.processSamplesUp (block);
        juce::ignoreUnused (up);
        os.processSamplesDown (block);
    }
    return threadCpuSeconds() - start;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace

int main()
{
    const auto programme = makeProgramme (static_cast<int> (kRate * 4.0));
    const int totalSamples = static_cast<int> (kRate * kRunSeconds) / kBlock * kBlock;
    const double scale = 60.0 / (totalSamples / kRate);

    std::printf ("Oversampler up+down, stereo %.0f Hz, %d-sample blocks, best of %d runs of %.0f s\n",
                 kRate,
                 kBlock,
                 kRepetitions,
                 kRunSeconds);
    std::printf ("%-7s %20s %16s %9s %16s\n", "factor", "framework s / 60 s", "ours s / 60 s", "speed-up", "max |difference|");

    for (int stages = 1; stages <= tb::OsRack::kNumStages; ++stages)
    {
        double theirs = 1.0e9;
        double ours = 1.0e9;
        juce::AudioBuffer<float> theirOut (2, kBlock);
        juce::AudioBuffer<float> ourOut (2, kBlock);

        for (int r = 0; r < kRepetitions; ++r)
        {
            auto framework = tb::Oversampler::makeFrameworkReference (2, static_cast<size_t> (stages));
            theirs = std::min (theirs, run (*framework, programme, totalSamples, theirOut) * scale);

            tb::Oversampler fast (2, static_cast<size_t> (stages));
            ours = std::min (ours, run (fast, programme, totalSamples, ourOut) * scale);
        }

        std::printf ("%-7s %20.3f %16.3f %8.1fx %16.2e\n", (std::to_string (1 << stages) + "x").c_str(), theirs, ours, theirs / ours, static_cast<double> (maxDifference (theirOut, ourOut)));
        std::fflush (stdout);
    }
    return 0;
}

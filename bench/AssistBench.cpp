// Prints how long the ASSIST analysis takes for the longest recording, 12 s of programme, at
// 48 kHz and 192 kHz, per depth: wall and thread CPU seconds (best of a few runs), the seconds of
// one offline-cell pass, and the worst case of 26 passes (a search that never meets its
// tolerance). A run answers at the latest 16 s after its start plus the analysis.
#include "BenchSupport.h"

#include "assist/AssistEngine.h"
#include "assist/OptoAssist.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
constexpr double kProgrammeSeconds = 12.0;
constexpr int kRuns = 3;
constexpr int kMostPasses = 1 + tb::OptoAssist::kSearchSteps + 1; // reach check, search, output

// The mono mean of the benchmarks' programme (decaying noise hits every 250 ms over a bass and
// a chord), generated at any rate.
tb::AssistEngine::Recording programme (double rate)
{
    const auto n = static_cast<size_t> (kProgrammeSeconds * rate);
    tb::AssistEngine::Recording recording;
    recording.sampleRate = rate;
    recording.means.resize (n);
    recording.meanSquares.resize (n);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double twoPi = 6.283185307179586;

    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const float hit = static_cast<float> (std::exp (-std::fmod (t, 0.25) * 30.0)) * noise (rng);
        const float bass = 0.35f * static_cast<float> (std::sin (twoPi * 55.0 * t));
        const float chord = 0.12f * static_cast<float> (std::sin (twoPi * 440.0 * t) + std::sin (twoPi * 554.4 * t));
        const float left = 0.6f * hit + bass + chord;
        const float right = 0.5f * hit + bass - chord;
        recording.means[i] = 0.5f * (left + right);
        recording.meanSquares[i] = 0.5f * (left * left + right * right);
    }

    return recording;
}

struct Timing
{
    double wallSeconds = 1.0e9;
    double cpuSeconds = 1.0e9;
};

template <typename Work>
Timing bestOf (int runs, Work&& work)
{
    Timing best;
    for (int r = 0; r < runs; ++r)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = tb::bench::threadCpuSeconds();
        work();
        best.cpuSeconds = std::min (best.cpuSeconds, tb::bench::threadCpuSeconds() - cpuStart);
        best.wallSeconds = std::min (best.wallSeconds, std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count());
    }
    return best;
}
} // namespace

int main()
{
    std::printf ("ASSIST analysis of %.0f s of programme (best of %d)\n", kProgrammeSeconds, kRuns);
    std::printf ("%-9s %-6s %10s %10s %11s %14s %8s\n", "rate", "depth", "wall s", "cpu s", "pass s", "worst case s", "PR");

    for (const double rate : {48000.0, 192000.0})
    {
        const auto recording = programme (rate);
        const auto capture = recording.capture();

        const auto pass = bestOf (kRuns, [&]
                                  { tb::OptoAssist::averageGrDb (capture, 0.0f, 50.0f, false, 1.0f, nullptr); });

        for (const float target : {2.0f, 4.0f, 6.0f})
        {
            tb::AssistSettings settings;
            settings.targetGrDb = target;
            tb::AssistEngine::Result result;
            const auto analysis = bestOf (kRuns, [&]
                                          { result = tb::OptoAssist::analyse (capture, settings); });

            std::printf ("%-9.0f %-6.0f %10.3f %10.3f %11.4f %14.3f %8.2f\n", rate, static_cast<double> (target), analysis.wallSeconds, analysis.cpuSeconds, pass.cpuSeconds, pass.cpuSeconds * kMostPasses, static_cast<double> (result.peakReduction));
        }
    }

    return 0;
}

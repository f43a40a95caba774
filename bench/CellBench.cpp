// Prints the gain cell's cost in ns per oversampled stereo step: the plain std-maths cell and
// the shipped one (each kernel this processor runs), on programme material and in the silence
// after it (the states decaying towards zero), driven as the block chain drives it (512-sample
// host blocks, one detector offset per base-rate sample). Thread CPU time, best of several
// runs. Under flush-to-zero as the chain runs it; the last rows show silence without it.
#include "dsp/OptoCell.h"
#include "dsp/OptoCellReference.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace
{

constexpr double kBaseRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSecondsPerRun = 0.4; // of oversampled material, at any factor

double threadSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

struct Material
{
    std::vector<float> left, right;
};

Material programme (size_t frames, double fs)
{
    Material m{std::vector<float> (frames), std::vector<float> (frames)};
    std::mt19937 rng (3);
    std::normal_distribution<double> noise (0.0, 0.3);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / fs * 48.0; // so every factor sees the same music
        const double envelope = (std::fmod (t, 1.0) < 0.6 ? 0.8 : 0.1) * (0.6 + 0.4 * std::sin (2.7 * t));
        m.left[i] = static_cast<float> (envelope * (std::sin (6.283185307 * 180.0 * t) + noise (rng)));
        m.right[i] = static_cast<float> (envelope * (std::sin (6.283185307 * 270.0 * t + 1.0) + noise (rng)));
    }
    return m;
}

template <typename Cell, typename Run>
void runBlocks (Cell& cell, Material& m, int factor, Run run)
{
    const double fs = kBaseRate * factor;
    const auto framesPerBlock = static_cast<size_t> (kBlock * factor);
    std::vector<float> offsets (kBlock);
    for (size_t first = 0; first + framesPerBlock <= m.left.size(); first += framesPerBlock)
    {
        cell.setupBlock (fs, 0.0f);
        for (int i = 0; i < kBlock; ++i)
            offsets[static_cast<size_t> (i)] = 9.0f + 0.001f * static_cast<float> (i); // peak reduction about 47
        run (cell, offsets, factor, m.left.data() + first, m.right.data() + first);
    }
}

// Runs the material through a cell that has just processed `lead` (untimed) and returns ns
// per oversampled step.
template <typename Cell, typename Run>
double measure (const Material& lead, const Material& source, int factor, Run run)
{
    double best = 1.0e9;
    for (int repeat = 0; repeat < 5; ++repeat)
    {
        auto before = lead;
        auto m = source;
        Cell cell;
        cell.reset (kBaseRate * factor);
        runBlocks (cell, before, factor, run);
        const double start = threadSeconds();
        runBlocks (cell, m, factor, run);
        const double elapsed = threadSeconds() - start;
        best = std::min (best, elapsed * 1.0e9 / static_cast<double> (m.left.size()));
    }
    return best;
}

void runPlain (tb::OptoCellReference& cell, const std::vector<float>& offsets, int factor, float* l, float* r)
{
    for (int i = 0; i < kBlock; ++i)
        cell.process (offsets[static_cast<size_t> (i)], l + i * factor, r + i * factor, factor);
}

template <tb::OptoCell::Kernel wanted>
struct KernelCell : tb::OptoCell
{
    KernelCell() { setKernel (wanted); }
};

template <typename Cell>
void runShipped (Cell& cell, const std::vector<float>& offsets, int factor, float* l, float* r)
{
    cell.processBlock (offsets.data(), kBlock, factor, l, r);
}

void printRow (const char* label, int factor, bool silent)
{
    const auto frames = static_cast<size_t> (kSecondsPerRun * kBaseRate) * static_cast<size_t> (std::min (factor, 16));
    const double fs = kBaseRate * factor;
    const auto music = programme (frames, fs);
    const auto material = silent ? Material{std::vector<float> (frames, 0.0f), std::vector<float> (frames, 0.0f)} : music;

    const double plain = measure<tb::OptoCellReference> (music, material, factor, runPlain);
    const double baseline = measure<KernelCell<tb::OptoCell::Kernel::baseline>> (
        music, material, factor, runShipped<KernelCell<tb::OptoCell::Kernel::baseline>>);
    const double withFma = tb::OptoCell::fmaAvailable()
        ? measure<KernelCell<tb::OptoCell::Kernel::fma>> (
            music, material, factor, runShipped<KernelCell<tb::OptoCell::Kernel::fma>>)
        : 0.0;
    std::printf ("%-22s %-7d %10.1f %10.1f %10.1f\n", label, factor, plain, baseline, withFma);
}

} // namespace

int main()
{
    const int factors[] = {1, 4, 16, 128};
    std::printf ("gain cell, ns per oversampled stereo step (thread CPU time, best of 5, %d-sample blocks)\n", kBlock);
    std::printf ("%-22s %-7s %10s %10s %10s\n", "material", "factor", "plain", "baseline", tb::OptoCell::fmaAvailable() ? "fma" : "fma (n/a)");
    {
        juce::ScopedNoDenormals noDenormals;
        for (const int factor : factors)
            printRow ("programme", factor, false);
        for (const int factor : factors)
            printRow ("silence", factor, true);
    }
    for (const int factor : {1, 128})
        printRow ("silence, no FTZ", factor, true);
    return 0;
}

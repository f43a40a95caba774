#pragma once

#include "dsp/OptoCell.h"
#include "dsp/OptoCellReference.h"

#include <cmath>
#include <string>
#include <vector>

namespace celltest
{

constexpr double kBaseRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

inline float offsetForPeakReduction (float peakReduction)
{
    return 0.45f * peakReduction - 12.0f;
}

// The kernels this processor can run: baseline always, fused multiply-add where present.
std::vector<tb::OptoCell::Kernel> availableKernels();
std::string kernelName (tb::OptoCell::Kernel);

// The static curve in closed form: target reduction (dB, <= 0) for an overshoot o in dB.
double staticCurveDb (double overshootDb, bool limit);

// The overshoot at which the static curve reaches targetDb (0 > targetDb >= -40).
double overshootForTargetDb (double targetDb, bool limit);

// One-pole weight 1 - exp (-1 / (fs tau)).
double weightFor (double fs, double tauSeconds);

struct Settled
{
    double grDb = 0.0;     // mean total reduction over the last 0.1 s
    double outputDb = 0.0; // output level (dB of mean square, left channel) over the last 0.5 s
};

// Runs a 1 kHz sine of the given peaks through the cell at 48 kHz without oversampling.
template <typename Cell>
Settled settleSine (Cell& cell, float modeRaw, float peakReduction, float peakLeft, float peakRight, double seconds)
{
    cell.reset (kBaseRate);
    cell.setupBlock (kBaseRate, modeRaw);
    const float offset = offsetForPeakReduction (peakReduction);
    const auto total = static_cast<long> (seconds * kBaseRate);
    const auto grWindow = static_cast<long> (0.1 * kBaseRate);
    const auto levelWindow = static_cast<long> (0.5 * kBaseRate);

    double grSum = 0.0, powerSum = 0.0;
    for (long i = 0; i < total; ++i)
    {
        const auto s = static_cast<float> (std::sin (kTwoPi * 1000.0 * static_cast<double> (i) / kBaseRate));
        float frame[2] = {peakLeft * s, peakRight * s};
        cell.step (offset, frame, 2);
        if (i >= total - grWindow)
            grSum += static_cast<double> (cell.totalGrDb());
        if (i >= total - levelWindow)
            powerSum += static_cast<double> (frame[0]) * static_cast<double> (frame[0]);
    }

    Settled result;
    result.grDb = grSum / static_cast<double> (grWindow);
    result.outputDb = 10.0 * std::log10 (powerSum / static_cast<double> (levelWindow));
    return result;
}

// Mono drive with a constant input: the detector then settles without ripple, so the
// overshoot follows the detector offset exactly.
template <typename Cell>
void driveConstant (Cell& cell, float input, float offsetDb, long frames)
{
    for (long i = 0; i < frames; ++i)
    {
        float x = input;
        cell.step (offsetDb, &x, 1);
    }
}

// Stereo programme-like material at fs: tones, noise, bursts with attacks, gaps of silence
// and a DC offset in places. Deterministic.
struct Programme
{
    std::vector<float> left, right;
};
Programme makeProgramme (double fs, double seconds, unsigned seed);

} // namespace celltest

/*
 * Builds fixtures for the cell tests: the kernels this machine can run, a reference static gain
 * curve with its inverse, a one-pole weight, and a seeded synthetic stereo programme.
 */
#include "CellHarness.h"

#include <algorithm>
#include <random>

namespace celltest
{

std::vector<tb::OptoCell::Kernel> availableKernels()
{
    // The baseline kernel is always listed first; fma is added only when fmaAvailable reports it.
    std::vector<tb::OptoCell::Kernel> kernels{tb::OptoCell::Kernel::baseline};
    if (tb::OptoCell::fmaAvailable())
        kernels.push_back (tb::OptoCell::Kernel::fma);
    return kernels;
}

std::string kernelName (tb::OptoCell::Kernel kernel)
{
    return kernel == tb::OptoCell::Kernel::fma ? "fma kernel" : "baseline kernel";
}

// A quadratic knee up to the knee width, then a line of the given slope; the two meet at
// -slope*knee/2 (not limiting, 20 dB overshoot gives -20 dB either way). The result is floored at
// -40 dB.
double staticCurveDb (double overshootDb, bool limit)
{
    const double slope = limit ? 6.0 : 2.0;
    const double knee = limit ? 10.0 : 20.0;
    double t = 0.0;
    if (overshootDb >= knee)
        t = -slope * (overshootDb - knee / 2.0);
    else if (overshootDb > 0.0)
        t = -slope * overshootDb * overshootDb / (2.0 * knee);
    return std::max (t, -40.0);
}

// Inverts staticCurveDb above its floor. Not limiting, -5 dB gives sqrt(5*40/2) = 10 dB of
// overshoot, and -30 dB gives 30/2 + 10 = 25.
double overshootForTargetDb (double targetDb, bool limit)
{
    const double slope = limit ? 6.0 : 2.0;
    const double knee = limit ? 10.0 : 20.0;
    const double kneeEndDb = -slope * knee / 2.0;
    if (targetDb >= kneeEndDb)
        return std::sqrt (-targetDb * 2.0 * knee / slope);
    return -targetDb / slope + knee / 2.0;
}

double weightFor (double fs, double tauSeconds)
{
    // The per-sample coefficient of a one-pole average with time constant tauSeconds.
    return 1.0 - std::exp (-1.0 / (fs * tauSeconds));
}

Programme makeProgramme (double fs, double seconds, unsigned seed)
{
    const auto n = static_cast<size_t> (seconds * fs);
    Programme p;
    p.left.resize (n);
    p.right.resize (n);

    // The seed fixes the noise, so equal arguments give equal programmes.
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    double phase1 = 0.0, phase2 = 0.0, lowpassL = 0.0, lowpassR = 0.0;
    // A one-pole low-pass coefficient for 3 kHz, applied to the noise.
    const double lowpass = std::exp (-kTwoPi * 3000.0 / fs);

    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / fs;
        const double bar = std::fmod (t, 2.0);
        // Loud for 1.2 s with a sharp attack, a quiet tail, then a gap of silence.
        double envelope = bar < 1.2 ? 0.9 * std::exp (-1.5 * bar) + 0.1 : (bar < 1.7 ? 0.03 : 0.0);
        envelope *= 0.6 + 0.4 * std::sin (kTwoPi * 0.37 * t);
        phase1 += kTwoPi * (110.0 + 40.0 * std::sin (kTwoPi * 0.2 * t)) / fs;
        phase2 += kTwoPi * 2750.0 / fs;
        lowpassL = lowpass * lowpassL + (1.0 - lowpass) * noise (rng);
        lowpassR = lowpass * lowpassR + (1.0 - lowpass) * noise (rng);
        // A DC offset on the left channel only, from 3 s to 5 s.
        const double dc = (t > 3.0 && t < 5.0) ? 0.15 : 0.0;
        p.left[i] = static_cast<float> (envelope * (1.1 * std::sin (phase1) + 0.25 * std::sin (phase2) + 0.9 * lowpassL) + dc);
        p.right[i] = static_cast<float> (envelope * (0.8 * std::sin (phase1 + 0.7) + 0.35 * std::sin (phase2 * 1.01) + 0.9 * lowpassR));
    }
    return p;
}

} // namespace celltest

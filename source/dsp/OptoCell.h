#pragma once

#include "dsp/OptoCellSettings.h"

namespace tb
{

// The optical gain cell at the oversampled rate: a stereo-linked feedback compressor with a
// slow and a fast part of gain reduction, followed by a soft saturation and a DC blocker per
// channel. Audio thread only; no allocation, no locks; the caller sets flush-to-zero.
//
// The gain-reduction state and the coefficients of its one-pole steps are double precision so
// the time constants hold up to 128x oversampling (in single precision the 3 s release step,
// about 5e-7 dB at 6 MHz, rounds away and the slow part sticks). The per-sample arithmetic is
// polynomial (dsp/FastMath.h) and agrees with the plain std-maths form (dsp/OptoCellReference.h)
// to about 1e-5 dB. The offline analysis runs this same class, mono, at the base rate.
class OptoCell
{
public:
    enum class Kernel
    {
        automatic, // fused multiply-add where the processor has it, else baseline
        baseline,  // x86-64 baseline instructions only
        fma        // fused multiply-add (falls back to baseline where unavailable)
    };

    OptoCell() noexcept;

    // Zero state (detector power 1e-12), Compress constants, coefficients at fsOs.
    void reset (double fsOs) noexcept;

    // Limit when modeRaw >= 0.5; recomputes constants and coefficients, leaves the state.
    void setupBlock (double fsOs, float modeRaw) noexcept;

    // One oversampled frame: samples[0 .. numChannels - 1] (1 or 2) processed in place.
    void step (float detOffsetDb, float* samples, int numChannels) noexcept;

    // numFrames consecutive oversampled frames with one detector offset; ch1 may be null (mono).
    void process (float detOffsetDb, float* ch0, float* ch1, int numFrames) noexcept;

    // A whole oversampled block: detOffsetDb[i] is held for the `factor` frames of base-rate
    // sample i; ch0 and ch1 hold numBaseSamples * factor frames; ch1 may be null (mono).
    // The same result as one process call per base-rate sample, with less call overhead.
    void processBlock (const float* detOffsetDb, int numBaseSamples, int factor, float* ch0, float* ch1) noexcept;

    float totalGrDb() const noexcept { return static_cast<float> (state.fastGr + state.slowGr); }
    double fastGrDb() const noexcept { return state.fastGr; }
    double slowGrDb() const noexcept { return state.slowGr; }

    const OptoCellSettings& settings() const noexcept { return current; }
    double detectorPower() const noexcept { return state.detPower; }
    double sideLowpass() const noexcept { return state.sideLp; }
    double dcBlockerState (int channel) const noexcept { return channel == 0 ? state.dc0 : state.dc1; }

    void setKernel (Kernel wanted) noexcept;
    Kernel kernel() const noexcept { return activeKernel; }
    static bool fmaAvailable() noexcept;

    // The hot loop's view of the settings: weights (1 - c) and folded detector constants.
    struct Folded
    {
        double kneeDb, negRefDb, curveGain, slowCurveGain;
        double wSlowAttack, wSlowReleaseShort, wSlowReleaseSpan;
        double wAttack, wAttackFast, attackBlendPerDb, wRelease;
        double cSide, wSide, detGain, detSideGain, cRms;
        double dcCoef, wDc;
        bool renormalise;
    };

    // fastGr and slowGr in dB; log2 of the current gain split as expFraction + n / 8, with n
    // held as rounding magic + n. The split carries from step to step, so the power of two on
    // the feedback path needs no rounding.
    struct State
    {
        double fastGr, slowGr, sideLp, detPower, dc0, dc1, expFraction, expMagic;
    };

private:
    using Runner = void (*) (const Folded&, State&, const float* detOffsetDb, int numBaseSamples, int factor, float* ch0, float* ch1) noexcept;

    void fold() noexcept;
    void chooseRunners() noexcept;

    OptoCellSettings current;
    Folded folded{};
    State state{};
    Kernel wantedKernel = Kernel::automatic;
    Kernel activeKernel = Kernel::baseline;
    Runner runMono = nullptr;
    Runner runStereo = nullptr;
};

} // namespace tb

/*
 * Runs the gain cell one oversampled frame at a time with the std maths calls. Each step applies
 * the reduction held from the previous step, then saturates and DC-blocks each channel. It then
 * feeds the linked pre-saturation level through a high-weighted power detector and a
 * quadratic-knee curve, which set new slow and fast targets. setupBlock changes the mode and
 * coefficients but leaves the state, and process wraps step for one or two planar channels.
 */
#pragma once

#include "dsp/OptoCellSettings.h"

#include <algorithm>
#include <cmath>

namespace tb
{

// The gain cell written plainly with std::pow, std::tanh and std::log10: the oracle for
// OptoCell and the baseline of its benchmark. Real is the precision of the quantities the cell
// keeps in single precision, GrReal that of the gain-reduction state and its coefficients.
// The shipped form is <float, double>; <float, float> is the form whose slow release stalls at
// high oversampling factors; <double, double> is the precision-independent curve.
template <typename Real, typename GrReal>
class BasicOptoCellReference
{
public:
    void reset (double fsOs) noexcept
    {
        fastGr = slowGr = GrReal (0);
        sideLp = Real (0);
        detPower = 1.0e-12;
        dcState[0] = dcState[1] = 0.0;
        setupBlock (fsOs, 0.0f);
    }

    void setupBlock (double fsOs, float modeRaw) noexcept
    {
        using namespace optoTimes;
        limit = modeRaw >= 0.5f;
        slope = Real (limit ? 6 : 2);
        kneeDb = Real (limit ? 10 : 20);
        refDb = Real (-16);
        const Real attackScale = limit ? Real (0.7) : Real (1);
        const Real releaseScale = limit ? Real (0.8) : Real (1);

        const auto grPole = [fsOs] (double tau)
        { return static_cast<GrReal> (OptoCellSettings::onePole (fsOs, tau)); };
        // Limit shortens the fast times (attack 10 ms to 7 ms, release 60 ms to 48 ms), each
        // floored at optoTimes::minimum; the slow times are the same in both modes. At 48 kHz the
        // 7 ms attack gives c = exp(-1 / 336) ≈ 0.99703.
        cAttack = grPole (std::max (minimum, attack * static_cast<double> (attackScale)));
        cAttackFast = grPole (std::max (minimum, attackFast * static_cast<double> (attackScale)));
        cRelease = grPole (std::max (minimum, release * static_cast<double> (releaseScale)));
        cSlowAttack = grPole (slowAttack);
        cSlowReleaseShort = grPole (slowReleaseShort);
        cSlowReleaseLong = grPole (slowReleaseLong);
        cSideLp = static_cast<Real> (OptoCellSettings::onePole (fsOs, optoTimes::sideLp));
        cRms = static_cast<Real> (OptoCellSettings::onePole (fsOs, rms));
        dcCoef = std::exp (-dcCornerRadians / fsOs);
    }

    void step (float detOffsetDb, float* samples, int numChannels) noexcept
    {
        const Real detOffset = detOffsetDb;
        // The gain comes from the reduction left by the previous step, so the detector below
        // measures the output of the gain it set: a feedback compressor.
        const Real g = std::pow (Real (10), Real (0.05) * static_cast<Real> (fastGr + slowGr));

        Real sum = 0;
        for (int c = 0; c < numChannels; ++c)
        {
            const Real v = g * static_cast<Real> (samples[c]);
            sum += v;
            // The 0.08·v² term treats the two half-waves differently, adding even harmonics and DC
            // for the blocker below to remove; 0.8333333 (about 1/1.2) brings the small-signal
            // gain of the tanh back to about 1.
            const Real y = std::tanh (Real (1.2) * (v + Real (0.08) * v * v)) * Real (0.8333333);
            dcState[c] = dcCoef * dcState[c] + (1.0 - dcCoef) * static_cast<double> (y);
            samples[c] = static_cast<float> (static_cast<double> (y) - dcState[c]);
        }

        // The detector takes the mean of the channels before saturation, so both channels share
        // one gain; in mono d is the sample itself.
        const Real d = sum / static_cast<Real> (numChannels);
        sideLp = cSideLp * sideLp + (Real (1) - cSideLp) * d;
        // Adding a third of the part above the 2 kHz side low-pass weights highs by up to about
        // 1.33 in amplitude before squaring.
        const Real e = d + Real (0.334) * (d - sideLp);
        const auto cRmsWide = static_cast<double> (cRms);
        detPower = cRmsWide * detPower + (1.0 - cRmsWide) * static_cast<double> (e * e);

        // The +3.0103 dB makes a sine read at its peak level: amplitude 1 has mean square 0.5, and
        // 10·log10(0.5) = -3.0103, so it reads 0 dB.
        const Real level = Real (10) * std::log10 (std::max (Real (1.0e-12), static_cast<Real> (detPower))) + Real (3.0103);
        const Real o = detOffset + level - refDb;
        Real t = 0;
        // The quadratic knee over 0 < o < kneeDb meets the line at o = kneeDb, where both give
        // -slope·kneeDb/2. In Compress (slope 2, knee 20), o = 10 gives -5 dB and o = 30 gives -40
        // dB, the clamp below.
        if (o >= kneeDb)
            t = -slope * (o - kneeDb / Real (2));
        else if (o > 0)
            t = -slope * o * o / (Real (2) * kneeDb);
        t = std::max (t, Real (-40));

        // The slow part aims at 60% of the target. At or below its aim it releases with a
        // coefficient blended from the 0.5 s one at 0 dB to the 3 s one at -10 dB or deeper; at -5
        // dB the blend is halfway. Otherwise it attacks at 0.7 s.
        const GrReal aim = GrReal (0.6) * static_cast<GrReal> (t);
        GrReal c = cSlowAttack;
        if (slowGr <= aim)
        {
            const GrReal k = std::clamp (GrReal (-0.1) * slowGr, GrReal (0), GrReal (1));
            c = cSlowReleaseShort + k * (cSlowReleaseLong - cSlowReleaseShort);
        }
        slowGr = slowGr + (aim - slowGr) * (GrReal (1) - c);

        // The fast part takes what the slow part leaves and is never positive. It releases when
        // already at or above r; otherwise it attacks, moving from the 10 ms to the 5 ms
        // coefficient as the shortfall grows, reaching it fully at 20 dB (k = 0.05 × 20).
        const GrReal r = std::min (GrReal (0), static_cast<GrReal> (t) - slowGr);
        if (r >= fastGr)
        {
            c = cRelease;
        }
        else
        {
            const GrReal k = std::min (GrReal (1), GrReal (0.05) * (fastGr - r));
            c = cAttack + k * (cAttackFast - cAttack);
        }
        fastGr = fastGr + (r - fastGr) * (GrReal (1) - c);
    }

    void process (float detOffsetDb, float* ch0, float* ch1, int numFrames) noexcept
    {
        for (int i = 0; i < numFrames; ++i)
        {
            float frame[2] = {ch0[i], ch1 != nullptr ? ch1[i] : 0.0f};
            step (detOffsetDb, frame, ch1 != nullptr ? 2 : 1);
            ch0[i] = frame[0];
            if (ch1 != nullptr)
                ch1[i] = frame[1];
        }
    }

    float totalGrDb() const noexcept { return static_cast<float> (fastGr + slowGr); }
    double fastGrDb() const noexcept { return static_cast<double> (fastGr); }
    double slowGrDb() const noexcept { return static_cast<double> (slowGr); }
    double detectorPower() const noexcept { return detPower; }
    bool isLimit() const noexcept { return limit; }

private:
    bool limit = false;
    Real slope = 2, kneeDb = 20, refDb = -16;
    GrReal cAttack{}, cAttackFast{}, cRelease{}, cSlowAttack{}, cSlowReleaseShort{}, cSlowReleaseLong{};
    Real cSideLp{}, cRms{};
    double dcCoef = 0.0;

    GrReal fastGr{}, slowGr{};
    Real sideLp{};
    double detPower = 1.0e-12;
    double dcState[2] = {0.0, 0.0};
};

using OptoCellReference = BasicOptoCellReference<float, double>;

} // namespace tb

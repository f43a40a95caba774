/*
 * Builds the cell's per-block settings: the Compress or Limit mode constants and each one-pole
 * coefficient from optoTimes at the given rate.
 */
#include "dsp/OptoCellSettings.h"

#include <algorithm>
#include <cmath>

namespace tb
{

double OptoCellSettings::onePole (double fs, double tauSeconds) noexcept
{
    // For example, fs 48000 and tau 0.06 s give exp(-1 / 2880) ≈ 0.99965; a larger fs·tau brings c
    // closer to 1.
    return std::exp (-1.0 / (fs * tauSeconds));
}

OptoCellSettings OptoCellSettings::make (double fsOs, bool limit) noexcept
{
    OptoCellSettings s;
    s.limit = limit;
    s.slope = limit ? 6.0f : 2.0f;
    s.kneeDb = limit ? 10.0f : 20.0f;
    s.refDb = -16.0f;
    s.attackScale = limit ? 0.7f : 1.0f;
    s.releaseScale = limit ? 0.8f : 1.0f;

    using namespace optoTimes;
    s.cAttack = onePole (fsOs, std::max (minimum, attack * s.attackScale));
    s.cAttackFast = onePole (fsOs, std::max (minimum, attackFast * s.attackScale));
    s.cRelease = onePole (fsOs, std::max (minimum, release * s.releaseScale));
    s.cSlowAttack = onePole (fsOs, slowAttack);
    s.cSlowReleaseShort = onePole (fsOs, slowReleaseShort);
    s.cSlowReleaseLong = onePole (fsOs, slowReleaseLong);
    // Only the side low-pass and RMS coefficients are narrowed to float, and both DC blockers
    // share one coefficient.
    s.cSideLp = static_cast<float> (onePole (fsOs, optoTimes::sideLp));
    s.cRms = static_cast<float> (onePole (fsOs, rms));
    s.dcCoef[0] = s.dcCoef[1] = std::exp (-dcCornerRadians / fsOs);
    return s;
}

} // namespace tb

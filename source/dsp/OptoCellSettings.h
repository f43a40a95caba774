#pragma once

namespace tb
{

// Time constants of the gain cell, seconds. Every one-pole coefficient is exp(-1 / (fs * tau))
// at the rate the cell runs at.
namespace optoTimes
{
    constexpr double attack = 0.01;
    constexpr double attackFast = 0.005;
    constexpr double release = 0.06;
    constexpr double slowAttack = 0.7;
    constexpr double slowReleaseShort = 0.5;
    constexpr double slowReleaseLong = 3.0;
    constexpr double sideLp = 7.957747154594768e-5; // 2 kHz corner
    constexpr double rms = 0.005;
    constexpr double minimum = 1.0e-5;
    constexpr double dcCornerRadians = 31.41592653589793; // 2 pi * 5 Hz
} // namespace optoTimes

// Mode constants and per-block coefficients of the gain cell. The coefficients of the
// gain-reduction one-poles are double precision (their steps would round away in single
// precision at high oversampling factors); the detector's stay single as the cell uses them.
struct OptoCellSettings
{
    bool limit = false;
    float slope = 2.0f;   // dB of reduction per dB of overshoot above the knee
    float kneeDb = 20.0f; // width of the quadratic knee
    float refDb = -16.0f; // subtracted from the detector level
    float attackScale = 1.0f;
    float releaseScale = 1.0f;

    double cAttack = 0.0;
    double cAttackFast = 0.0;
    double cRelease = 0.0;
    double cSlowAttack = 0.0;
    double cSlowReleaseShort = 0.0;
    double cSlowReleaseLong = 0.0;
    float cSideLp = 0.0f;
    float cRms = 0.0f;
    double dcCoef[2] = {0.0, 0.0};

    // Compress (limit false) or Limit constants with every coefficient computed at fsOs.
    static OptoCellSettings make (double fsOs, bool limit) noexcept;

    static double onePole (double fs, double tauSeconds) noexcept;
};

} // namespace tb

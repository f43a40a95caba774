#pragma once

#include <algorithm>
#include <cmath>

namespace tb::meter
{
// The level meters' mean-square average: a one-pole of 65 ms at the base rate. The ASSIST
// loudness track runs the same average, so what it measures is what the input meter shows.
inline constexpr double kAverageSeconds = 0.065;
inline constexpr float kPowerFloor = 1.0e-12f; // -120 dB

// The one-pole coefficient, held in single precision.
inline float coefficient (double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (sampleRate * kAverageSeconds)));
}

// One sample: sumSquares over the channels, channelScale 1 / channels. The increment is
// single precision, the average double.
inline double advance (double meanSquare, float coef, float sumSquares, float channelScale) noexcept
{
    return static_cast<double> (coef) * meanSquare
        + static_cast<double> ((1.0f - coef) * sumSquares * channelScale);
}

// 10 log10 of a mean square, rounded to single precision first, never below -120 dB.
inline float powerDb (double meanSquare) noexcept
{
    return 10.0f * std::log10 (std::max (kPowerFloor, static_cast<float> (meanSquare)));
}
} // namespace tb::meter

#pragma once

#include <cmath>

namespace tb
{
// How the plug-in's parameters become the chain's values; the live path and the ASSIST analysis
// both use these, so the two cannot drift apart.

// A gain in dB as a linear factor.
inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, 0.05f * db);
}

// Peak reduction 0..100 shifts the cell's detector level, dB.
inline float detectorOffsetDb (float peakReduction) noexcept
{
    return 0.45f * peakReduction - 12.0f;
}
} // namespace tb

/*
 * Turns per-sample power into a running dB level, then marks the loud samples of that level track.
 * loudMask resizes its output to the length of the track it is given, and both functions size
 * their outputs to the input.
 */
#include "assist/LoudnessTrack.h"

#include "dsp/MeterAverage.h"

#include <algorithm>

namespace tb::loudness
{
namespace
{
    constexpr float kLowestTopDb = -200.0f;
} // namespace

void track (const float* power, int count, float powerGain, double sampleRate, std::vector<float>& levelsDb)
{
    const auto n = static_cast<size_t> (std::max (0, count));
    levelsDb.resize (n);

    const float coef = meter::coefficient (sampleRate);
    double meanSquare = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        meanSquare = meter::advance (meanSquare, coef, power[i], powerGain);
        levelsDb[i] = meter::powerDb (meanSquare);
    }
}

int loudMask (const std::vector<float>& levelsDb, double sampleRate, std::vector<std::uint8_t>& loud)
{
    const auto n = levelsDb.size();
    // Example: at 48 kHz, skip is 12000 samples, and with a loudest level of -6 dB after them the
    // threshold becomes -18 dB.
    const auto skip = static_cast<size_t> (std::max (0.0, kWarmUpSeconds * sampleRate));
    loud.assign (n, 0);

    // Warm-up samples stay 0, and a track no longer than the warm-up has no loud sample; this
    // return also keeps max_element off an empty range.
    if (n <= skip)
        return 0;

    const float top = *std::max_element (levelsDb.begin() + static_cast<std::ptrdiff_t> (skip), levelsDb.end());
    const float threshold = std::max (kLowestTopDb, top) - kLoudWindowDb;
    int numLoud = 0;

    for (size_t i = skip; i < n; ++i)
    {
        const bool isLoud = levelsDb[i] >= threshold;
        loud[i] = isLoud ? 1 : 0;
        numLoud += isLoud ? 1 : 0;
    }

    return numLoud;
}
} // namespace tb::loudness

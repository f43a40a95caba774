/*
 * Synthesises the fixed demo programme one sample at a time. Each sample's time picks a beat, an
 * eighth and a two-second bar from the table. The bar's levels mix a kick, a snare on odd beats,
 * noise hats and a detuned chord pad over a harmonic bass. A seeded random source makes every run
 * identical, and the finished buffer is scaled so its peak sits at kPeak.
 */
#include "DemoProgramme.h"

#include <array>
#include <cmath>

namespace tb::render
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kBeatSeconds = 0.5;
    constexpr int kBeatsPerBar = 4;
    constexpr float kPeak = 0.891f; // -1 dBFS

    struct Bar
    {
        double drums;
        double bass;
        double pad;
        double bassHz;
        std::array<double, 3> chordHz;
    };

    // A minor, F, C, G; the level of each layer per bar.
    const std::array<Bar, 4> bars{{
        {0.0, 0.0, 0.5, 55.00, {220.00, 261.63, 329.63}},
        {1.0, 1.0, 1.6, 43.65, {174.61, 220.00, 261.63}},
        {1.3, 1.3, 2.2, 65.41, {261.63, 329.63, 392.00}},
        {0.4, 0.4, 0.6, 49.00, {196.00, 246.94, 293.66}},
    }};

    double kick (double t)
    {
        // Pitch falls from 150 Hz to 50 Hz; the phase is the integral of that sweep.
        const auto phase = kTwoPi * (50.0 * t + 100.0 / 30.0 * (1.0 - std::exp (-30.0 * t)));
        // The exp(-8t) decay restarts with each beat, because the caller passes the time within
        // the beat.
        return std::sin (phase) * std::exp (-8.0 * t);
    }

    double bassTone (double hz, double t)
    {
        double sum = 0.0;

        for (int h = 1; h <= 4; ++h)
            sum += std::sin (kTwoPi * hz * h * t) / h;

        // Four harmonics at 1/h amplitude, with a decay that restarts every eighth (0.25 s).
        return sum * std::exp (-2.0 * std::fmod (t, kBeatSeconds / 2.0));
    }
} // namespace

juce::AudioBuffer<float> synthesiseDemo (double sampleRate)
{
    const auto numSamples = (int) std::lround (kDemoSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (0x7a4b);
    double hatState = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = (int) (t / kBeatSeconds);
        // Each bar is four half-second beats, so 2 s long: t = 5.3 s is beat 10, bar 2. The clamp
        // keeps the index inside the table.
        const auto& bar = bars[(size_t) juce::jmin ((int) bars.size() - 1, beat / kBeatsPerBar)];
        const auto inBeat = std::fmod (t, kBeatSeconds);
        const auto inEighth = std::fmod (t, kBeatSeconds / 2.0);
        const auto noise = random.nextDouble() * 2.0 - 1.0;

        auto snare = 0.0;

        // Odd beats are the second and fourth of each bar.
        if (beat % 2 == 1)
            snare = (0.5 * noise + 0.3 * std::sin (kTwoPi * 180.0 * inBeat)) * std::exp (-18.0 * inBeat);

        const auto bright = noise - hatState; // first difference: a crude high-pass for the hats
        hatState = noise;
        const auto hat = 0.12 * bright * std::exp (-60.0 * inEighth);

        double padLeft = 0.0, padRight = 0.0;

        for (auto hz : bar.chordHz)
        {
            // Detuning the pad slightly down on the left and up on the right makes the two
            // channels differ.
            padLeft += std::sin (kTwoPi * hz * 0.998 * t);
            padRight += std::sin (kTwoPi * hz * 1.002 * t);
        }

        const auto centre = bar.drums * (0.7 * kick (inBeat) + snare) + bar.bass * 0.4 * bassTone (bar.bassHz, t);
        // Ramps to silence over the last half second: at t = 7.75 s the gain is 0.5.
        const auto fadeOut = juce::jlimit (0.0, 1.0, (kDemoSeconds - t) / 0.5);
        const auto left = fadeOut * (centre + bar.drums * 0.8 * hat + bar.pad * 0.08 * padLeft);
        const auto right = fadeOut * (centre + bar.drums * 1.2 * hat + bar.pad * 0.08 * padRight);

        buffer.setSample (0, i, (float) left);
        buffer.setSample (1, i, (float) right);
    }

    const auto peak = buffer.getMagnitude (0, numSamples);

    // An all-silent buffer is left as it is rather than divided by zero.
    if (peak > 0.0f)
        buffer.applyGain (kPeak / peak);

    return buffer;
}
} // namespace tb::render

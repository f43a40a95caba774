#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <ctime>
#include <random>

namespace tb::bench
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// CPU time of the calling thread: what a run cost, whatever else the machine is doing.
inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) + 1e-9 * static_cast<double> (ts.tv_nsec);
}

// Stereo programme at kRate, meant to be looped: decaying noise hits every quarter second over
// a bass and a chord, loud enough to keep the gain cell busy.
inline juce::AudioBuffer<float> makeProgramme (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / kRate;
        const float hit = static_cast<float> (std::exp (-std::fmod (t, 0.25) * 30.0)) * noise (rng);
        const float bass = 0.35f * static_cast<float> (std::sin (twoPi * 55.0 * t));
        const float chord = 0.12f * static_cast<float> (std::sin (twoPi * 440.0 * t) + std::sin (twoPi * 554.4 * t));
        buffer.setSample (0, i, 0.6f * hit + bass + chord);
        buffer.setSample (1, i, 0.5f * hit + bass - chord);
    }
    return buffer;
}
} // namespace tb::bench

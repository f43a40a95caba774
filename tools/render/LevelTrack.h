#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tb::render
{
// Input level, output level and gain reduction of a render over time, in fixed windows of the
// input's timeline. The output is latency-compensated, so its sample k lines up with input
// sample k and both go into the same window.
class LevelTrack
{
public:
    struct Window
    {
        double inSumSquares = 0.0; // over every channel's samples in the window
        double outSumSquares = 0.0;
        juce::int64 inCount = 0; // channel samples summed
        juce::int64 outCount = 0;
        float grDb = 0.0f; // the processor's gain reduction at the last block end in the window
    };

    explicit LevelTrack (int windowSamples);

    void addInput (juce::int64 position, const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    void addOutput (juce::int64 position, const juce::AudioBuffer<float>& buffer, int start, int numSamples);
    void setGainReduction (juce::int64 position, int numSamples, float grDb);

    int windowSamples() const noexcept { return window; }
    const std::vector<Window>& windows() const noexcept { return track; }

    // Mean square over the whole render, and the same as dB of power with a -120 dB floor.
    double inputMeanSquare() const;
    double outputMeanSquare() const;

private:
    Window& windowAt (juce::int64 position);

    int window;
    std::vector<Window> track;
};

inline constexpr double kFloorDb = -120.0;

// 10 log10 of a mean square, never below kFloorDb.
double powerToDb (double meanSquare);
} // namespace tb::render

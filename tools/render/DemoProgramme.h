#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tb::render
{
inline constexpr double kDemoSampleRate = 48000.0;
inline constexpr double kDemoSeconds = 8.0;

// Eight seconds of stereo programme at 120 bpm, always the same: a quiet bar of chords, two
// loud bars with drums and bass, then a softer bar, so the plot shows the cell pulling in
// and letting go. Peaks at -1 dBFS.
juce::AudioBuffer<float> synthesiseDemo (double sampleRate);
} // namespace tb::render

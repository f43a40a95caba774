#pragma once

#include <cstdint>
#include <vector>

namespace tb::loudness
{
// Loudness of a recording over time, as the input meter would show it: per sample, the meters'
// 65 ms mean-square average (dsp/MeterAverage.h) of powerGain * power[i], in dB.
void track (const float* power, int count, float powerGain, double sampleRate, std::vector<float>& levelsDb);

inline constexpr double kWarmUpSeconds = 0.25;
inline constexpr float kLoudWindowDb = 12.0f;

// Marks the loud samples of a track: after the first 250 ms (the average's rise from silence)
// and within 12 dB of the loudest level after them. Returns how many are loud.
int loudMask (const std::vector<float>& levelsDb, double sampleRate, std::vector<std::uint8_t>& loud);
} // namespace tb::loudness

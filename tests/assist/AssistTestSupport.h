#pragma once

#include "assist/AssistEngine.h"
#include "assist/AssistSettings.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tb::test
{
constexpr double kRate = 48000.0;

// A mono signal: one sample per entry.
using Signal = std::vector<float>;

// A 1 kHz sine whose mean square is meanSquareDb (its peak 3.01 dB above).
Signal sine (double seconds, float meanSquareDb, double rate = kRate, double hz = 1000.0);

// Programme that keeps a compressor moving: decaying noise hits every 250 ms over a bass and
// a chord, scaled so its long-term mean square is meanSquareDb.
Signal programme (double seconds, float meanSquareDb, double rate = kRate);

void append (Signal& signal, const Signal& more);
double meanSquareDbOf (const Signal& signal);

// What the tap records from a mono input: the samples and their squares.
AssistEngine::Recording record (const Signal& signal, double rate = kRate);

// The parameters' defaults: gain 0 dB, 0 VU at -18 dBFS, 4 dB (Moderate), Compress, mix 1.
AssistSettings defaultSettings();

// The offline cell as written out plainly (std::pow, std::tanh, std::log10) with its own
// constants: the oracle for OptoAssist::averageGrDb.
float plainAverageGrDb (const AssistEngine::Capture& capture, float inputGainDb, float peakReduction, bool limit, float mix, std::vector<float>* out);

// The plain loudness track and loud-sample mask.
std::vector<float> plainTrack (const float* power, int count, double gain, double rate);
std::vector<std::uint8_t> plainMask (const std::vector<float>& levels, double rate);

// Feeds a mono signal to an engine's tap in blocks; after each block, step (samplesSoFar).
void feed (AssistEngine& engine, const Signal& signal, int blockSize, const std::function<void (int)>& step = {});

// Polls with the clock at nowMs until something other than nothing comes back (the analysis
// runs on a worker thread). Gives up after a generous real-time bound and returns nothing.
AssistEngine::Poll pollUntilAnswer (AssistEngine& engine, double nowMs, const AssistSettings& settings);
} // namespace tb::test

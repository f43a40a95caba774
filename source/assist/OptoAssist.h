#pragma once

#include "assist/AssistEngine.h"
#include "assist/AssistSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tb
{
// The ASSIST analysis: proposes input gain, peak reduction and output gain for a recording, by
// running the live gain cell (dsp/OptoCell) offline over it: mono, at the recording's rate,
// without oversampling, from a fresh state.
class OptoAssist
{
public:
    static constexpr float kGainLimitDb = 24.0f;
    static constexpr float kClampToleranceDb = 0.05f;
    static constexpr float kSearchToleranceDb = 0.3f;
    static constexpr int kSearchSteps = 24;
    static constexpr float kMaxPeakReduction = 100.0f;
    static constexpr float kVuOffsetDb = 3.0103f; // a sine's peak level over its mean square
    static constexpr float kFallbackLevelDb = -60.0f;

    // Average gain reduction (dB, positive) over the recording's loud samples, with the input
    // scaled by inputGainDb. If out is not null it receives the simulated mono output.
    static float averageGrDb (const AssistEngine::Capture& capture, float inputGainDb, float peakReduction, bool limit, float mix, std::vector<float>* out);

    // The same with the loud-sample mask of the input gain already built (loudness.h).
    static float averageGrDb (const AssistEngine::Capture& capture, const std::vector<std::uint8_t>& loud, float inputGainDb, float peakReduction, bool limit, float mix, std::vector<float>* out);

    // The whole analysis. When stop becomes true it returns early with a result nobody reads.
    static AssistEngine::Result analyse (const AssistEngine::Capture& capture, const AssistSettings& settings, const std::atomic<bool>* stop = nullptr);

    struct Search
    {
        float peakReduction = 0.0f;
        bool atMax = false;
        float reachedGrDb = 0.0f;
    };

    // The peak reduction for targetGrDb, given the reduction at peak reduction 100 and the
    // reduction at any peak reduction: 100 when even that falls short by more than the
    // tolerance, else a bisection of 0..100 that stops within the tolerance.
    static Search searchPeakReduction (float targetGrDb, float reachGrDbAt100, const std::function<float (float)>& grDbAt);
};
} // namespace tb

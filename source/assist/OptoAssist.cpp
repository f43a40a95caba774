/*
 * Proposes settings by running the gain cell offline over a capture. analyse first sets the input
 * gain from the average meter level of the loud parts, then rebuilds the loud mask at that gain.
 * It then bisects peak reduction through averageGrDb until the average reduction meets the target.
 * A last run with the chosen peak reduction gives the output gain, as the mean dry-minus-wet level
 * over the same loud samples. Each averageGrDb call builds its own cell, so runs share no state.
 */
#include "assist/OptoAssist.h"

#include "assist/LoudnessTrack.h"
#include "dsp/OptoCell.h"
#include "dsp/ParameterMaps.h"

#include <algorithm>
#include <cmath>

namespace tb
{
namespace
{
    constexpr float kModeLimit = 1.0f;
    constexpr float kModeCompress = 0.0f;

    // A null pointer means the analysis cannot be stopped.
    bool stopped (const std::atomic<bool>* stop) noexcept
    {
        return stop != nullptr && stop->load (std::memory_order_relaxed);
    }

    // Mean of the values at the loud samples; false when none is loud.
    template <typename Value>
    bool loudMean (const std::vector<Value>& values, const std::vector<std::uint8_t>& loud, double& mean)
    {
        double sum = 0.0;
        size_t count = 0;

        for (size_t i = 0; i < values.size(); ++i)
        {
            // loud must be at least as long as values.
            if (loud[i] != 0)
            {
                sum += static_cast<double> (values[i]);
                ++count;
            }
        }

        if (count == 0)
            return false;

        mean = sum / static_cast<double> (count);
        return true;
    }
} // namespace

float OptoAssist::averageGrDb (const AssistEngine::Capture& capture, float inputGainDb, float peakReduction, bool limit, float mix, std::vector<float>* out)
{
    std::vector<float> levels;
    std::vector<std::uint8_t> loud;
    const float gain = dbToGain (inputGainDb);
    loudness::track (capture.meanSquares, capture.count, gain * gain, capture.sampleRate, levels);
    loudness::loudMask (levels, capture.sampleRate, loud);
    return averageGrDb (capture, loud, inputGainDb, peakReduction, limit, mix, out);
}

float OptoAssist::averageGrDb (const AssistEngine::Capture& capture, const std::vector<std::uint8_t>& loud, float inputGainDb, float peakReduction, bool limit, float mix, std::vector<float>* out)
{
    const int n = std::max (0, capture.count);

    if (out != nullptr)
        out->assign (static_cast<size_t> (n), 0.0f);

    OptoCell cell;
    cell.reset (capture.sampleRate);
    // setupBlock treats 0.5 and above as limit mode.
    cell.setupBlock (capture.sampleRate, limit ? kModeLimit : kModeCompress);

    const float offsetDb = detectorOffsetDb (peakReduction);
    const float gain = dbToGain (inputGainDb);
    // out blends the two: mix 1 is all cell output, and mix 0 is the scaled input. The reduction
    // average ignores mix.
    const float dryShare = 1.0f - mix;
    double sum = 0.0;
    int counted = 0;

    // The cell runs sample by sample: the reduction is read after every step.
    for (int j = 0; j < n; ++j)
    {
        const float dry = gain * capture.means[j];
        float sample = dry;
        cell.process (offsetDb, &sample, nullptr, 1);

        if (out != nullptr)
            (*out)[static_cast<size_t> (j)] = dry * dryShare + mix * sample;

        if (loud[static_cast<size_t> (j)] != 0)
        {
            // Both parts are reductions in dB at or below 0, so the magnitude of their sum is the
            // total. Quiet samples still step the cell, so its state at each loud sample carries
            // the whole history before it.
            sum += std::abs (cell.fastGrDb() + cell.slowGrDb());
            ++counted;
        }
    }

    // With no loud sample this reads 0 dB, which the search sees as no reduction reached.
    return counted > 0 ? static_cast<float> (sum / counted) : 0.0f;
}

OptoAssist::Search OptoAssist::searchPeakReduction (float targetGrDb, float reachGrDbAt100, const std::function<float (float)>& grDbAt)
{
    Search search;
    search.reachedGrDb = reachGrDbAt100;

    // Example: a target of 6 dB with 5.5 dB reached at 100 gives 5.5 < 5.7, so 100 is returned
    // with atMax set and no bisection.
    if (reachGrDbAt100 < targetGrDb - kSearchToleranceDb)
    {
        search.atMax = true;
        search.peakReduction = kMaxPeakReduction;
        return search;
    }

    float lo = 0.0f, hi = kMaxPeakReduction;

    for (int step = 0; step < kSearchSteps; ++step)
    {
        // The first probe is 50. A reading below target raises lo and any other lowers hi, which
        // assumes the reduction grows with peak reduction. If no probe falls within tolerance, the
        // last midpoint and its reading are returned.
        search.peakReduction = (lo + hi) * 0.5f;
        search.reachedGrDb = grDbAt (search.peakReduction);

        if (std::abs (search.reachedGrDb - targetGrDb) <= kSearchToleranceDb)
            break;

        if (search.reachedGrDb < targetGrDb)
            lo = search.peakReduction;
        else
            hi = search.peakReduction;
    }

    return search;
}

AssistEngine::Result OptoAssist::analyse (const AssistEngine::Capture& capture, const AssistSettings& settings, const std::atomic<bool>* stop)
{
    AssistEngine::Result result;
    const int n = std::max (0, capture.count);
    std::vector<float> levels;
    std::vector<std::uint8_t> loud;

    // The present reading: the loud parts' average on the input meter, in VU.
    const float presentGain = dbToGain (settings.inputGainDb);
    loudness::track (capture.meanSquares, n, presentGain * presentGain, capture.sampleRate, levels);
    double meanLevelDb = 0.0;
    float vu = kFallbackLevelDb;

    if (loudness::loudMask (levels, capture.sampleRate, loud) > 0 && loudMean (levels, loud, meanLevelDb))
        vu = static_cast<float> (meanLevelDb - settings.vuRefDb + static_cast<double> (kVuOffsetDb));

    const float wanted = settings.inputGainDb - vu;
    const float inputGainDb = std::clamp (wanted, -kGainLimitDb, kGainLimitDb);
    result.inputGainDb = inputGainDb;
    result.inputClamped = std::abs (wanted - inputGainDb) > kClampToleranceDb;

    // Every offline run below uses the new input gain, and so the loud parts it gives.
    const float gain = dbToGain (inputGainDb);
    loudness::track (capture.meanSquares, n, gain * gain, capture.sampleRate, levels);
    loudness::loudMask (levels, capture.sampleRate, loud);

    const auto grDbAt = [&] (float peakReduction)
    {
        // After a stop every probe returns 0 without simulating, so the remaining bisection steps
        // cost almost nothing.
        return stopped (stop) ? 0.0f : averageGrDb (capture, loud, inputGainDb, peakReduction, settings.limit, settings.mix, nullptr);
    };

    // The reading at 100 is taken first to test whether the target can be reached at all.
    const auto search = searchPeakReduction (settings.targetGrDb, grDbAt (kMaxPeakReduction), grDbAt);
    result.peakReduction = search.peakReduction;
    result.peakReductionAtMax = search.atMax;
    result.reachedGrDb = search.reachedGrDb;

    // A stopped analysis returns without output gain or status being set here.
    if (stopped (stop))
        return result;

    // Output gain: the simulated output back to the loudness of the gain-adjusted input, on
    // average over the same loud parts.
    std::vector<float> out;
    averageGrDb (capture, loud, inputGainDb, result.peakReduction, settings.limit, settings.mix, &out);

    std::vector<float> power (static_cast<size_t> (n));
    std::vector<float> dryLevels, wetLevels;

    for (size_t i = 0; i < power.size(); ++i)
    {
        // Built from means, the mono signal the cell was fed, so the dry and wet tracks measure
        // the same signal.
        const float dry = gain * capture.means[i];
        power[i] = dry * dry;
    }
    loudness::track (power.data(), n, 1.0f, capture.sampleRate, dryLevels);

    for (size_t i = 0; i < power.size(); ++i)
        power[i] = out[i] * out[i];
    loudness::track (power.data(), n, 1.0f, capture.sampleRate, wetLevels);

    std::vector<double> differencesDb (power.size());
    for (size_t i = 0; i < power.size(); ++i)
        differencesDb[i] = static_cast<double> (dryLevels[i]) - static_cast<double> (wetLevels[i]);

    double meanDifferenceDb = 0.0;
    // With no loud sample, outputGainDb keeps the value it was given by Result.
    if (loudMean (differencesDb, loud, meanDifferenceDb))
        result.outputGainDb = std::clamp (static_cast<float> (meanDifferenceDb), -kGainLimitDb, kGainLimitDb);

    result.status = 0;
    return result;
}
} // namespace tb

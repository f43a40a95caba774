/*
 * Builds test signals and tap-like recordings, and gives the plain reference forms of the loudness
 * track, loud-sample mask and offline cell that the analysis tests check OptoAssist against. sine
 * and programme make signals, and record turns one into the Recording a mono tap would produce.
 * plainTrack feeds plainMask, and plainAverageGrDb uses both to choose which samples its average
 * counts. feed and pollUntilAnswer drive a live AssistEngine.
 */
#include "AssistTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace tb::test
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586;

    // Mean square is a power, so the dB difference is halved into an amplitude gain: a signal at
    // -10 dB scaled to -20 dB is multiplied by 10^(-0.5), about 0.316.
    void scaleToMeanSquareDb (Signal& signal, float meanSquareDb)
    {
        const double gain = std::pow (10.0, (static_cast<double> (meanSquareDb) - meanSquareDbOf (signal)) / 20.0);
        for (auto& x : signal)
            x = static_cast<float> (static_cast<double> (x) * gain);
    }
} // namespace

Signal sine (double seconds, float meanSquareDb, double rate, double hz)
{
    const auto n = static_cast<size_t> (seconds * rate);
    // A sine's mean square is peak²/2, so -20 dB (0.01) gives a peak of sqrt(0.02), about 0.141.
    const double peak = std::sqrt (2.0 * std::pow (10.0, static_cast<double> (meanSquareDb) / 10.0));
    Signal signal (n);
    for (size_t i = 0; i < n; ++i)
        signal[i] = static_cast<float> (peak * std::sin (kTwoPi * hz * static_cast<double> (i) / rate));
    return signal;
}

Signal programme (double seconds, float meanSquareDb, double rate)
{
    const auto n = static_cast<size_t> (seconds * rate);
    // The fixed seed makes every call with the same length and rate return identical samples.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    Signal signal (n);

    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        // The noise envelope restarts every 0.25 s and falls by a factor e every 1/30 s.
        const double hit = std::exp (-std::fmod (t, 0.25) * 30.0) * static_cast<double> (noise (rng));
        const double bass = 0.35 * std::sin (kTwoPi * 55.0 * t);
        const double chord = 0.12 * (std::sin (kTwoPi * 440.0 * t) + std::sin (kTwoPi * 554.4 * t));
        signal[i] = static_cast<float> (0.6 * hit + bass + chord);
    }

    // Scaling runs after mixing, so the 0.6, 0.35 and 0.12 weights set only the balance between
    // parts, not the level.
    scaleToMeanSquareDb (signal, meanSquareDb);
    return signal;
}

void append (Signal& signal, const Signal& more)
{
    signal.insert (signal.end(), more.begin(), more.end());
}

double meanSquareDbOf (const Signal& signal)
{
    double sum = 0.0;
    for (const float x : signal)
        sum += static_cast<double> (x) * static_cast<double> (x);
    // The divisor is at least 1 and the mean is floored at 1e-30, so an empty or silent signal
    // reads -300 dB rather than NaN or minus infinity.
    return 10.0 * std::log10 (std::max (sum / static_cast<double> (std::max<size_t> (signal.size(), 1)), 1.0e-30));
}

AssistEngine::Recording record (const Signal& signal, double rate)
{
    AssistEngine::Recording recording;
    recording.sampleRate = rate;
    // With one channel, the per-sample mean of channels is the sample itself and the mean square
    // is its square.
    recording.means = signal;
    recording.meanSquares.resize (signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
    {
        recording.meanSquares[i] = signal[i] * signal[i];
        recording.peak = std::max (recording.peak, std::abs (signal[i]));
    }
    return recording;
}

AssistSettings defaultSettings()
{
    AssistSettings settings;
    settings.inputGainDb = 0.0f;
    settings.vuRefDb = -18.0;
    settings.targetGrDb = 4.0f;
    settings.limit = false;
    settings.mix = 1.0f;
    return settings;
}

std::vector<float> plainTrack (const float* power, int count, double gain, double rate)
{
    // One-pole smoother of power with a 65 ms time constant. gain is an amplitude factor, so it
    // enters squared, and the 1e-12 floor keeps levels at or above -120 dB.
    const double d = std::exp (-1.0 / (rate * static_cast<double> (0.065f)));
    std::vector<float> levels (static_cast<size_t> (std::max (count, 0)));
    double e = 0.0;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        e = d * e + (1.0 - d) * gain * gain * static_cast<double> (power[i]);
        levels[i] = static_cast<float> (10.0 * std::log10 (std::max (e, 1.0e-12)));
    }
    return levels;
}

std::vector<std::uint8_t> plainMask (const std::vector<float>& levels, double rate)
{
    // The first 250 ms stay out of the mask and out of the maximum. A recording no longer than
    // that has no loud sample; otherwise loud means within 12 dB of the highest later level.
    const auto skip = static_cast<size_t> (0.25 * rate);
    std::vector<std::uint8_t> loud (levels.size(), 0);
    float threshold = -212.0f;

    if (levels.size() > skip)
    {
        float top = -200.0f;
        for (size_t i = skip; i < levels.size(); ++i)
            top = std::max (top, levels[i]);
        threshold = top - 12.0f;
    }

    for (size_t i = skip; i < levels.size(); ++i)
        loud[i] = levels[i] >= threshold ? 1 : 0;
    return loud;
}

float plainAverageGrDb (const AssistEngine::Capture& capture, float inputGainDb, float peakReduction, bool limit, float mix, std::vector<float>* out)
{
    const double fs = capture.sampleRate;
    const auto pole = [fs] (double tau)
    { return static_cast<float> (std::exp (-1.0 / (fs * tau))); };

    const float attackScale = limit ? 0.7f : 1.0f;
    const float cRms = pole (0.005);
    const float cSlowAttack = pole (0.7);
    const float cSlowReleaseShort = pole (0.5);
    const float cSlowReleaseLong = pole (3.0);
    const float cSideLp = pole (7.957747154594768e-5);
    const float cAttack = pole (std::max (1.0e-5, 0.01 * static_cast<double> (attackScale)));
    const float cAttackFast = pole (std::max (1.0e-5, 0.005 * static_cast<double> (attackScale)));
    const float cRelease = pole (limit ? 0.048 : 0.06);
    const double dcCoef = std::exp (-31.41592653589793 / fs);

    const float kneeDb = limit ? 10.0f : 20.0f;
    const float slope = limit ? 6.0f : 2.0f;
    const float refDb = -16.0f;
    // Peak reduction shifts the detector level linearly: 0 gives -12 dB, 100 gives +33 dB.
    const float offset = 0.45f * peakReduction - 12.0f;
    const float c = std::pow (10.0f, inputGainDb / 20.0f);

    const auto n = static_cast<size_t> (std::max (capture.count, 0));
    // The mask is taken from the power after the input gain, so the loud parts follow the
    // gain-adjusted input.
    const auto loud = plainMask (plainTrack (capture.meanSquares, capture.count, static_cast<double> (c), fs), fs);

    if (out != nullptr)
        out->assign (n, 0.0f);

    double fastGr = 0.0, slowGr = 0.0, detPower = 1.0e-12, dcState = 0.0;
    float sideLp = 0.0f;
    double sum = 0.0;
    int counted = 0;

    for (size_t j = 0; j < n; ++j)
    {
        const float x = capture.means[j];
        // The gain applied here comes from the state left by the previous sample; fastGr is
        // updated only after the output is written.
        const float y = c * x * std::pow (10.0f, static_cast<float> (fastGr + slowGr) / 20.0f);
        const float sat = std::tanh (1.2f * (y + 0.08f * y * y));
        sideLp = cSideLp * sideLp + (1.0f - cSideLp) * y;
        const float e = y + 0.334f * (y - sideLp);
        detPower = static_cast<double> (cRms) * detPower + (1.0 - static_cast<double> (cRms)) * static_cast<double> (e * e);
        const float p = offset + 10.0f * std::log10 (std::max (static_cast<float> (detPower), 1.0e-12f)) + 3.0103f - refDb;

        float gr = 0.0f;
        // Soft knee, continuous at p = knee: in Compress (knee 20, slope 2), p = 20 gives -20 both
        // ways, and p = 30 gives -40, the floor below.
        if (p >= kneeDb)
            gr = -slope * (p - kneeDb / 2.0f);
        else if (p > 0.0f)
            gr = -slope * p * p / (2.0f * kneeDb);
        gr = std::max (gr, -40.0f);

        const double aim = 0.6 * static_cast<double> (gr);
        // The slow path aims at 60% of the reduction. Its release pole blends from 0.5 s toward 3
        // s as slowGr deepens from 0 to -10 dB.
        double coef = cSlowAttack;
        if (! (aim < slowGr))
            coef = cSlowReleaseShort + std::clamp (-0.1 * slowGr, 0.0, 1.0) * (static_cast<double> (cSlowReleaseLong) - cSlowReleaseShort);
        slowGr += (1.0 - coef) * (aim - slowGr);

        // The fast path takes the remainder, never positive. Its attack moves toward the faster
        // pole as the gap grows, reaching it at 20 dB.
        const double f = std::min (static_cast<double> (gr) - slowGr, 0.0);
        if (f >= fastGr)
            coef = cRelease;
        else
            coef = cAttack + std::min ((fastGr - f) * 0.05, 1.0) * (static_cast<double> (cAttackFast) - cAttack);

        const double w = 0.8333333 * static_cast<double> (sat);
        dcState = dcCoef * dcState + (1.0 - dcCoef) * w;
        if (out != nullptr)
            (*out)[j] = static_cast<float> (static_cast<double> (c * x) * (1.0 - static_cast<double> (mix)) + static_cast<double> (mix) * (w - dcState));

        fastGr += (1.0 - coef) * (f - fastGr);

        // Only loud samples count toward the average, and with none it returns 0.
        if (loud[j] != 0)
        {
            sum += std::abs (fastGr + slowGr);
            ++counted;
        }
    }

    return counted > 0 ? static_cast<float> (sum / counted) : 0.0f;
}

void feed (AssistEngine& engine, const Signal& signal, int blockSize, const std::function<void (int)>& step)
{
    const int total = static_cast<int> (signal.size());
    for (int start = 0; start < total; start += blockSize)
    {
        const float* channels[] = {signal.data() + start};
        // The final block may be shorter, and step receives the running sample count.
        const int n = std::min (blockSize, total - start);
        engine.recording().tap (channels, 1, n);
        if (step)
            step (start + n);
    }
}

AssistEngine::Poll pollUntilAnswer (AssistEngine& engine, double nowMs, const AssistSettings& settings)
{
    // The same nowMs is passed on every poll. A timeout returns a default Poll after real-time
    // waiting in 2 ms sleeps.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (120);

    while (std::chrono::steady_clock::now() < giveUp)
    {
        auto outcome = engine.poll (nowMs, settings);
        if (outcome.kind != AssistEngine::Poll::Kind::nothing)
            return outcome;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    return {};
}
} // namespace tb::test

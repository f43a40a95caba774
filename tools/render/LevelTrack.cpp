/*
 * Accumulates per-window sums for a LevelTrack. The input and output feeds add the squared samples
 * of every channel into the window each sample's position falls in. Gain reduction is stamped onto
 * the windows a block covers. The whole-render means are the summed squares over the summed
 * channel-sample counts. Windows are created on demand as positions grow.
 */
#include "LevelTrack.h"

#include <cmath>

namespace tb::render
{
namespace
{
    template <typename Accumulate>
    void forEachSample (juce::int64 position, const juce::AudioBuffer<float>& buffer, int start, int numSamples, Accumulate&& accumulate)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double sumSquares = 0.0;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto x = (double) buffer.getReadPointer (c)[start + i];
                sumSquares += x * x;
            }

            accumulate (position + i, sumSquares, buffer.getNumChannels());
        }
    }
} // namespace

// A window of at least one sample keeps the divisions below from dividing by zero.
LevelTrack::LevelTrack (int windowSamples)
    : window (juce::jmax (1, windowSamples))
{
}

LevelTrack::Window& LevelTrack::windowAt (juce::int64 position)
{
    // With 480-sample windows, position 1000 falls in window 2. The vector grows to reach it,
    // filling any gap with empty windows.
    const auto index = (size_t) (position / window);

    if (index >= track.size())
        track.resize (index + 1);

    return track[index];
}

void LevelTrack::addInput (juce::int64 position, const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    forEachSample (position, buffer, start, numSamples, [this] (juce::int64 at, double sumSquares, int channels)
                   {
                       auto& w = windowAt (at);
                       w.inSumSquares += sumSquares;
                       // Counting channels, not frames, makes the mean square a value per channel
                       // sample.
                       w.inCount += channels; });
}

void LevelTrack::addOutput (juce::int64 position, const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    forEachSample (position, buffer, start, numSamples, [this] (juce::int64 at, double sumSquares, int channels)
                   {
                       auto& w = windowAt (at);
                       w.outSumSquares += sumSquares;
                       w.outCount += channels; });
}

void LevelTrack::setGainReduction (juce::int64 position, int numSamples, float grDb)
{
    if (numSamples <= 0)
        return;

    const auto first = position / window;
    const auto last = (position + numSamples - 1) / window;

    // Every window the block touches takes the value, and later blocks overwrite it. For example,
    // a 512-sample block at position 900 with 480-sample windows marks windows 1 and 2.
    for (auto index = first; index <= last; ++index)
        windowAt (index * window).grDb = grDb;
}

double LevelTrack::inputMeanSquare() const
{
    double sum = 0.0;
    juce::int64 count = 0;

    for (const auto& w : track)
    {
        sum += w.inSumSquares;
        count += w.inCount;
    }

    // An empty track gives 0, which powerToDb turns into the floor.
    return count > 0 ? sum / (double) count : 0.0;
}

double LevelTrack::outputMeanSquare() const
{
    double sum = 0.0;
    juce::int64 count = 0;

    for (const auto& w : track)
    {
        sum += w.outSumSquares;
        count += w.outCount;
    }

    return count > 0 ? sum / (double) count : 0.0;
}

double powerToDb (double meanSquare)
{
    const auto floorPower = std::pow (10.0, kFloorDb / 10.0);
    return 10.0 * std::log10 (juce::jmax (floorPower, meanSquare));
}
} // namespace tb::render

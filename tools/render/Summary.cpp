/*
 * Builds a Summary from a finished render and formats it two ways: summaryAsJson as one compact
 * JSON object with rounded numbers, summaryAsText as labelled, aligned lines for a terminal. Only
 * settings marked clamped are carried into the summary, and both forms list them.
 */
#include "Summary.h"

#include <cmath>

namespace tb::render
{
namespace
{
    // Enough for seconds to the sample; the levels are rounded to 0.01 dB before.
    constexpr int kJsonDecimals = 6;

    // rounded (-12.3456, 2) scales to -1234.56, rounds to -1235 and returns -12.35.
    double rounded (double value, int decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    // Six decimals, then trailing zeros and a bare point removed: 48000.0 gives "48000", 44100.5
    // gives "44100.5"; the point stops the zero trimming, so 100.0 stays "100".
    juce::String plain (double value)
    {
        return juce::String (value, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    }

    juce::String dB (double value)
    {
        return juce::String (value, 1) + " dB";
    }
} // namespace

Summary makeSummary (const juce::File& input, const juce::File& output, double sampleRate, int channels, int oversamplingStage, bool offline, const RenderResult& result, const std::vector<ResolvedSetting>& settings)
{
    Summary s;
    s.input = input.getFullPathName();
    s.output = output.getFullPathName();
    s.sampleRate = sampleRate;
    s.channels = channels;
    // A zero rate gives 0 s instead of dividing by zero, which also makes realtimeFactor 0.
    s.seconds = sampleRate > 0.0 ? (double) result.numSamples / sampleRate : 0.0;
    // The stage is clamped to 0..7 and used as a power of two: stage 0 gives 1, printed "off",
    // stage 2 gives 4x.
    s.oversampling = 1 << juce::jlimit (0, 7, oversamplingStage);
    s.offline = offline;
    s.latencySamples = result.latencySamples;
    s.inputDb = powerToDb (result.track.inputMeanSquare());
    s.outputDb = powerToDb (result.track.outputMeanSquare());
    s.avgGrDb = result.avgGrDb;
    s.maxGrDb = result.maxGrDb;
    // 60 s of audio rendered in 2 s of wall time gives 30.
    s.realtimeFactor = result.wallSeconds > 0.0 ? s.seconds / result.wallSeconds : 0.0;

    for (const auto& setting : settings)
        if (setting.clamped)
            s.clamped.push_back (setting);

    return s;
}

juce::String summaryAsJson (const Summary& summary)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("input", summary.input);
    object->setProperty ("output", summary.output);
    object->setProperty ("sampleRate", summary.sampleRate);
    object->setProperty ("channels", summary.channels);
    object->setProperty ("seconds", rounded (summary.seconds, kJsonDecimals));
    object->setProperty ("oversampling", summary.oversampling);
    object->setProperty ("latencySamples", summary.latencySamples);
    object->setProperty ("inputDb", rounded (summary.inputDb, 2));
    object->setProperty ("outputDb", rounded (summary.outputDb, 2));
    object->setProperty ("avgGrDb", rounded (summary.avgGrDb, 2));
    object->setProperty ("maxGrDb", rounded (summary.maxGrDb, 2));
    object->setProperty ("realtimeFactor", rounded (summary.realtimeFactor, 1));

    juce::Array<juce::var> clamped;

    for (const auto& setting : summary.clamped)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("id", setting.id);
        entry->setProperty ("requested", setting.requested);
        entry->setProperty ("applied", setting.applied);
        // release hands the object to var's reference counting, so the unique_ptr no longer owns
        // it.
        clamped.add (juce::var (entry.release()));
    }

    object->setProperty ("clamped", clamped);

    // Levels are already rounded to 2 decimals and realtimeFactor to 1; the 6-decimal cap bounds
    // seconds and the remaining doubles.
    return juce::JSON::toString (juce::var (object.release()),
                                 juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (kJsonDecimals));
}

juce::String summaryAsText (const Summary& summary)
{
    // "render" labels the offline oversampling choice, "live" the one used under --realtime.
    const auto stage = summary.offline ? "render" : "live";
    juce::String text;
    text << "input          " << summary.input << "\n"
         << "output         " << summary.output << "\n"
         << "format         " << plain (summary.sampleRate) << " Hz, " << summary.channels
         << (summary.channels == 1 ? " channel, " : " channels, ") << juce::String (summary.seconds, 2) << " s\n"
         << "oversampling   " << (summary.oversampling == 1 ? juce::String ("off") : juce::String (summary.oversampling) + "x")
         << " (" << stage << "), latency " << summary.latencySamples << " samples, compensated\n"
         << "input level    " << dB (summary.inputDb) << " (mean square)\n"
         << "output level   " << dB (summary.outputDb) << " (mean square)\n"
         << "gain reduction " << dB (summary.avgGrDb) << " average, " << dB (summary.maxGrDb) << " deepest\n"
         << "speed          " << juce::String (summary.realtimeFactor, 1) << "x real time\n";

    for (const auto& setting : summary.clamped)
        text << "clamped        " << setting.id << " " << plain (setting.requested) << " to " << plain (setting.applied)
             << " (outside its range)\n";

    return text;
}
} // namespace tb::render

/*
 * Runs the ASSIST analysis over an input file outside a host. runAssist opens the input, checks
 * OUTPUT when applying, resolves and applies the --set values, prepares the processor like a host,
 * then feeds the file through the assist engine with assistOverReader. Without apply it prints the
 * proposal as text or as one JSON line; with apply it adds the proposal to the settings and
 * renders through renderFiles, in JSON mode nesting the render summary in the same line. Refusals
 * exit 1, a failed analysis exits kExitAssistFailed, and a render failure passes on the render's
 * own code.
 */
#include "AssistCommand.h"

#include "AudioFiles.h"
#include "ParameterSettings.h"
#include "RenderCommand.h"
#include "RenderLoop.h"

#include "PluginProcessor.h"
#include "assist/AssistSettings.h"
#include "assist/AssistText.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace tb::render
{
namespace
{
    constexpr int kExitRefused = 1;
    constexpr int kProposalDecimals = 2; // as the page sends the proposal back
    constexpr int kJsonDecimals = 4;

    int refuse (const juce::String& message)
    {
        std::cerr << "varello-render: " << message << std::endl;
        return kExitRefused;
    }

    // Non-finite values go as 0, as they do to the page.
    double finiteOrZero (float value)
    {
        return std::isfinite (value) ? static_cast<double> (value) : 0.0;
    }

    // Rounds half away from zero at the given decimals: 3.14159 with 2 gives round(314.159) = 314,
    // then 3.14.
    double roundedTo (double value, int decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale;
    }

    juce::String fixed (float value, const char* unit)
    {
        return juce::String (finiteOrZero (value), kProposalDecimals) + unit;
    }

    // No spacing keeps the whole object on one output line.
    juce::String asJsonLine (const juce::var& object)
    {
        constexpr int kSummaryDecimals = 6; // as the render summary writes its numbers
        return juce::JSON::toString (object, juce::JSON::FormatOptions{}.withSpacing (juce::JSON::Spacing::none).withMaxDecimalPlaces (kSummaryDecimals));
    }

    juce::String resolve (const juce::String& path)
    {
        // A relative path is taken against the current working directory; an absolute one stays as
        // it is.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFullPathName();
    }
} // namespace

// Feeds the file in blocks to the engine's recording, polling after each block with the clock in
// milliseconds at the block's end, and returns the first poll that is not nothing. At 48000 Hz
// with blocks of 512, the first poll reads 512 / 48000 * 1000 ≈ 10.67 ms. If the file runs out or
// listening stops, it polls at the engine's start plus its timeout instead.
AssistEngine::Poll assistOverReader (OptoProcessor& processor, juce::AudioFormatReader& reader, int blockSize)
{
    using Kind = AssistEngine::Poll::Kind;
    auto& engine = processor.assist;
    const auto settings = readAssistSettings (processor.apvts);
    const double rate = reader.sampleRate;
    const auto numChannels = static_cast<int> (reader.numChannels);
    const auto length = reader.lengthInSamples;

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::int64 position = 0;
    engine.start (0.0);

    // One tick per block, the clock at the block's end.
    while (engine.recording().listening() && position < length)
    {
        // The last block can be short: 1000 samples with blocks of 512 give 512, then 488.
        const auto n = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockSize), length - position));
        reader.read (&block, 0, n, position, true, numChannels > 1);
        engine.recording().tap (block.getArrayOfReadPointers(), numChannels, n);
        position += n;

        const auto outcome = engine.poll (static_cast<double> (position) / rate * 1000.0, settings);
        if (outcome.kind != Kind::nothing)
            return outcome;
    }

    // The file ended first: the run times out with what it has.
    auto outcome = engine.poll (engine.startMs() + engine.timeoutSeconds() * 1000.0, settings);

    // While the poll still gives nothing and runState() stays 1, it waits 5 ms and polls again at
    // the same timeout clock.
    while (outcome.kind == Kind::nothing && engine.runState() == 1)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        outcome = engine.poll (engine.startMs() + engine.timeoutSeconds() * 1000.0, settings);
    }

    return outcome;
}

// Non-finite values become 0 and numbers keep four decimals; the var takes ownership of the
// released object.
juce::var assistResultAsVar (const AssistEngine::Result& result)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("status", result.status);
    object->setProperty ("inputGainDb", roundedTo (finiteOrZero (result.inputGainDb), kJsonDecimals));
    object->setProperty ("outputGainDb", roundedTo (finiteOrZero (result.outputGainDb), kJsonDecimals));
    object->setProperty ("peakReduction", roundedTo (finiteOrZero (result.peakReduction), kJsonDecimals));
    object->setProperty ("inputClamped", result.inputClamped);
    object->setProperty ("peakReductionAtMax", result.peakReductionAtMax);
    object->setProperty ("reachedGrDb", roundedTo (finiteOrZero (result.reachedGrDb), kJsonDecimals));
    return juce::var (object.release());
}

juce::String assistResultAsText (const AssistEngine::Result& result)
{
    juce::String text;
    text << "inputGain      " << fixed (result.inputGainDb, " dB") << "\n"
         << "peakReduction  " << fixed (result.peakReduction, "") << "\n"
         << "outputGain     " << fixed (result.outputGainDb, " dB") << "\n"
         << "reduction      " << fixed (result.reachedGrDb, " dB") << " average at that peak reduction\n";

    if (const auto note = assistLimitNote (result); ! note.empty())
        text << "note           " << juce::String (note).trimEnd().trimCharactersAtEnd (";") << "\n";

    return text;
}

int runAssist (const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto input = juce::File (resolve (options.inputPath));
    auto opened = openInput (input, formats);

    if (opened.reader == nullptr)
        return refuse (opened.error);

    // OUTPUT is checked only when applying, and before any analysis, so a refused path fails
    // without reading the input.
    if (options.apply)
        if (auto error = checkOutputPath (input, juce::File (resolve (options.outputPath)), options.force, "OUTPUT"); error.isNotEmpty())
            return refuse (error);

    OptoProcessor processor;
    const auto resolved = resolveSettings (options.settings, processor.getParameters());

    if (resolved.error.isNotEmpty())
        return refuse (resolved.error);

    applySettings (resolved.settings);
    auto& reader = *opened.reader;

    // The realtime option is inverted to give the offline flag the processor is prepared with.
    if (auto error = prepareLikeAHost (processor, {reader.sampleRate, static_cast<int> (reader.numChannels), options.blockSize, ! options.realtime}); error.isNotEmpty())
        return refuse (error);

    const auto outcome = assistOverReader (processor, reader, options.blockSize);

    if (outcome.kind != AssistEngine::Poll::Kind::result)
    {
        juce::String message = "ASSIST: " + juce::String (assistFailureText (outcome.failureCode));

        // For example, 40000 samples at 48000 Hz is under one second and gets this hint.
        if (reader.lengthInSamples < static_cast<juce::int64> (reader.sampleRate))
            message << " (INPUT holds less than one second of audio)";

        std::cerr << "varello-render: " << message << std::endl;
        return kExitAssistFailed;
    }

    const auto& result = outcome.result;

    if (! options.apply)
    {
        if (options.json)
            std::cout << asJsonLine (assistResultAsVar (result)) << std::endl;
        else
            std::cout << assistResultAsText (result) << std::flush;

        return 0;
    }

    // The proposal as the page would send it back: two decimals, after the --set values.
    auto withProposal = options;
    withProposal.settings.push_back ({"inputGain", roundedTo (finiteOrZero (result.inputGainDb), kProposalDecimals)});
    withProposal.settings.push_back ({"peakReduction", roundedTo (finiteOrZero (result.peakReduction), kProposalDecimals)});
    withProposal.settings.push_back ({"outputGain", roundedTo (finiteOrZero (result.outputGainDb), kProposalDecimals)});

    // In text mode the proposal is printed before rendering starts, and no summary is collected.
    if (! options.json)
    {
        std::cout << assistResultAsText (result) << std::flush;
        return renderFiles (withProposal, nullptr);
    }

    Summary summary;

    // A failed render returns its own code and prints no JSON line.
    if (const auto code = renderFiles (withProposal, &summary); code != 0)
        return code;

    auto object = assistResultAsVar (result);
    // The summary's JSON text is parsed back into a var so it nests as an object rather than as a
    // string.
    object.getDynamicObject()->setProperty ("render", juce::JSON::parse (summaryAsJson (summary)));
    std::cout << asJsonLine (object) << std::endl;
    return 0;
}
} // namespace tb::render

/*
 * Turns parsed options into a render: runCommand sends ASSIST runs to runAssist, an empty INPUT to
 * the demo, and everything else to renderFiles. The demo and file paths each build a Job of
 * resolved paths and overwrite flags and hand it to render. render checks every file before the
 * processor is constructed, resolves the --set values against the processor, renders into a
 * temporary file beside OUTPUT and moves it into place, then draws the optional plot and prints or
 * returns the summary. Every refusal is one stderr line and exit code 1; success returns 0.
 */
#include "RenderCommand.h"

#include "AssistCommand.h"
#include "AudioFiles.h"
#include "DemoProgramme.h"
#include "ParameterSettings.h"
#include "Plot.h"
#include "RenderLoop.h"
#include "Summary.h"
#include "TerminalProgress.h"

#include "PluginProcessor.h"

#include <iostream>

namespace tb::render
{
namespace
{
    // Shared by every refusal, so the exit code tells only refused from done, never which check
    // failed.
    constexpr int kExitRefused = 1;

    // Fixed names in the current working directory; a demo run rewrites input and output every
    // time, and the plot unless --plot names another file without --force.
    constexpr const char* kDemoInputName = "varello-demo-input.wav";
    constexpr const char* kDemoOutputName = "varello-demo-output.wav";
    constexpr const char* kDemoPlotName = "varello-demo.png";
    constexpr int kDemoBits = 24;

    // Returns the exit code so a caller can write return refuse (...) at each failure point.
    int refuse (const juce::String& message)
    {
        std::cerr << "varello-render: " << message << std::endl;
        return kExitRefused;
    }

    struct Job
    {
        juce::File input;
        juce::File output;
        juce::File plot; // none when it has no path
        bool overwriteOutput = false;
        bool overwritePlot = false;
    };

    // An empty path becomes the default File, which hasPlot reads as no plot; any other path is
    // resolved against the current working directory.
    juce::File resolvePath (const juce::String& path)
    {
        return path.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // Float samples are always described as 32-bit whatever the reader reports: (24, false) gives
    // "24-bit integer", (64, true) gives "32-bit float".
    juce::String describeSamples (int bits, bool isFloat)
    {
        return juce::String (isFloat ? 32 : bits) + (isFloat ? "-bit float" : "-bit integer");
    }

    bool hasPlot (const Job& job)
    {
        return job.plot != juce::File();
    }

    // The input opened and every output checked, before the processor exists.
    struct CheckedFiles
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioFormat* outputFormat = nullptr;
        int outputBits = 0;
        juce::String error;
    };

    // Checks run in a fixed order and stop at the first failure: input opens, OUTPUT's extension
    // names a registered format, OUTPUT may be written, the plot differs from OUTPUT and may be
    // written, the format can hold the input's samples. A failure returns null reader and format
    // with only error set, so callers test error first.
    CheckedFiles checkFiles (const Job& job, juce::AudioFormatManager& formats)
    {
        CheckedFiles checked;
        auto opened = openInput (job.input, formats);

        if (opened.reader == nullptr)
            return {nullptr, nullptr, 0, opened.error};

        checked.reader = std::move (opened.reader);
        checked.outputFormat = outputFormatFor (job.output, formats);

        if (checked.outputFormat == nullptr)
            return {nullptr, nullptr, 0, "unknown format of OUTPUT '" + job.output.getFileName() + "' (use .wav, .aiff, .flac or .ogg)"};

        if (auto error = checkOutputPath (job.input, job.output, job.overwriteOutput, "OUTPUT"); error.isNotEmpty())
            return {nullptr, nullptr, 0, error};

        if (hasPlot (job))
        {
            if (job.plot == job.output)
                return {nullptr, nullptr, 0, "the plot must not overwrite OUTPUT: " + job.plot.getFullPathName()};

            if (auto error = checkOutputPath (job.input, job.plot, job.overwritePlot, "plot file"); error.isNotEmpty())
                return {nullptr, nullptr, 0, error};
        }

        const auto& reader = *checked.reader;
        // An empty result means the output format offers no depth for this sample type, hence the
        // advice to write WAV.
        const auto bits = chooseOutputBitDepth ((int) reader.bitsPerSample, reader.usesFloatingPointData, *checked.outputFormat);

        if (! bits.has_value())
            return {nullptr, nullptr, 0, checked.outputFormat->getFormatName() + " cannot store the input's " + describeSamples ((int) reader.bitsPerSample, reader.usesFloatingPointData) + " samples; write .wav instead"};

        checked.outputBits = *bits;
        return checked;
    }

    // With --json stdout gets exactly one JSON line and no plot line; the text form appends the
    // plot path after the summary.
    void printSummary (const RenderOptions& options, const Job& job, const Summary& summary)
    {
        if (options.json)
        {
            std::cout << summaryAsJson (summary) << std::endl;
            return;
        }

        std::cout << summaryAsText (summary);

        if (hasPlot (job))
            std::cout << "plot           " << job.plot.getFullPathName() << "\n";

        std::cout << std::flush;
    }

    // Prints the summary, or hands it to summaryOut when that is given.
    int render (const RenderOptions& options, const Job& job, Summary* summaryOut = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto files = checkFiles (job, formats);

        if (files.error.isNotEmpty())
            return refuse (files.error);

        // Constructed only after every file check passed; settings are resolved against its
        // parameters, so a setting that fails to resolve refuses before anything is written.
        OptoProcessor processor;
        const auto resolved = resolveSettings (options.settings, processor.getParameters());

        if (resolved.error.isNotEmpty())
            return refuse (resolved.error);

        // Written beside OUTPUT and moved into place only when complete, so a failed render
        // leaves no partial file.
        auto& reader = *files.reader;
        const auto numChannels = (int) reader.numChannels;
        juce::TemporaryFile temporary (job.output);
        std::unique_ptr<juce::OutputStream> stream = temporary.getFile().createOutputStream();

        if (stream == nullptr)
            return refuse ("cannot write beside OUTPUT in " + job.output.getParentDirectory().getFullPathName());

        // A null writer means the format refused this rate, channel count and bit depth together.
        auto writer = createWriter (*files.outputFormat, stream, reader.sampleRate, numChannels, files.outputBits);

        if (writer == nullptr)
            return refuse (files.outputFormat->getFormatName() + " cannot store " + juce::String (reader.sampleRate) + " Hz, " + juce::String (numChannels) + " channel(s), " + juce::String (files.outputBits) + " bits");

        applySettings (resolved.settings);
        const auto offline = ! options.realtime;

        if (auto error = prepareLikeAHost (processor, {reader.sampleRate, numChannels, options.blockSize, offline}); error.isNotEmpty())
            return refuse (error);

        const auto seconds = (double) reader.lengthInSamples / reader.sampleRate;
        // The progress line appears only for text output on a terminal and inputs longer than
        // kProgressMinSeconds, keeping JSON and piped output free of it.
        TerminalProgress progress (! options.json && stdoutIsTerminal() && seconds > kProgressMinSeconds);

        RenderCallbacks callbacks;
        // Both lambdas capture locals by reference; they are only called inside
        // renderThroughProcessor, while processor and progress still exist.
        callbacks.gainReductionDb = [&processor]
        { return processor.grDb.load(); };
        callbacks.progress = [&progress] (double fraction)
        { progress.update (fraction); };

        const auto result = renderThroughProcessor (processor, reader, *writer, options.blockSize, callbacks);
        progress.finish();
        writer.reset(); // completes the file's header

        // Returning here leaves the temporary file unmoved; TemporaryFile deletes it, so OUTPUT
        // keeps its previous content.
        if (result.error.isNotEmpty())
            return refuse (result.error + ": " + job.output.getFullPathName());

        if (! temporary.overwriteTargetFileWithTemporary())
            return refuse ("cannot move the rendered file to OUTPUT: " + job.output.getFullPathName());

        // Drawn only after OUTPUT is in place, so a plot failure still leaves a complete OUTPUT
        // but exits with code 1.
        if (hasPlot (job))
        {
            const auto image = drawPlot (result.track, reader.sampleRate, "VARELLO   " + job.input.getFileName());

            if (auto error = writePng (image, job.plot); error.isNotEmpty())
                return refuse (error);
        }

        const auto stage = processor.oversampling().activeStage();
        const auto summary = makeSummary (job.input, job.output, reader.sampleRate, numChannels, stage, offline, result, resolved.settings);

        if (summaryOut != nullptr)
            *summaryOut = summary;
        else
            printSummary (options, job, summary);

        return 0;
    }

    // Returns an empty string on success, else one line naming the file. The old file is deleted
    // first because a juce::File output stream appends to an existing file.
    juce::String writeDemoInput (const juce::File& file)
    {
        const auto programme = synthesiseDemo (kDemoSampleRate);
        file.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();

        if (stream == nullptr)
            return "cannot write the demo input: " + file.getFullPathName();

        juce::WavAudioFormat wav;
        auto writer = createWriter (wav, stream, kDemoSampleRate, programme.getNumChannels(), kDemoBits);

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (programme, 0, programme.getNumSamples()))
            return "cannot write the demo input: " + file.getFullPathName();

        return {};
    }

    int renderDemo (const RenderOptions& options)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory();
        Job job;
        job.input = folder.getChildFile (kDemoInputName);
        job.output = folder.getChildFile (kDemoOutputName);
        job.plot = options.plotPath.isNotEmpty() ? resolvePath (options.plotPath) : folder.getChildFile (kDemoPlotName);
        job.overwriteOutput = true; // the demo's own files are rewritten on every run
        // The default demo plot is always rewritten; a path the user gave with --plot is
        // overwritten only with --force.
        job.overwritePlot = options.plotPath.isEmpty() || options.force;

        // With --json stdout carries nothing but the summary object.
        auto& notes = options.json ? std::cerr : std::cout;
        notes << "No INPUT and OUTPUT given: rendering the built-in demo (" << kDemoSeconds
              << " s of synthesised programme) into " << folder.getFullPathName() << std::endl;

        if (auto error = writeDemoInput (job.input); error.isNotEmpty())
            return refuse (error);

        const auto code = render (options, job);

        if (code == 0)
            notes << "Demo files: " << job.input.getFullPathName() << ", " << job.output.getFullPathName() << ", "
                  << job.plot.getFullPathName() << std::endl;

        return code;
    }
} // namespace

// --force covers both OUTPUT and the plot; an empty plotPath resolves to no plot.
int renderFiles (const RenderOptions& options, Summary* summaryOut)
{
    Job job;
    job.input = resolvePath (options.inputPath);
    job.output = resolvePath (options.outputPath);
    job.plot = resolvePath (options.plotPath);
    job.overwriteOutput = options.force;
    job.overwritePlot = options.force;
    return render (options, job, summaryOut);
}

// --assist takes precedence; otherwise an empty INPUT means the demo, and parseArguments only
// leaves INPUT empty when OUTPUT is empty too.
int runCommand (const RenderOptions& options)
{
    if (options.assist)
        return runAssist (options);

    if (options.isDemo())
        return renderDemo (options);

    return renderFiles (options, nullptr);
}
} // namespace tb::render

/*
 * Helpers behind the end-to-end render tests. They provide a temporary working folder, write and
 * read audio through the framework's basic formats, and generate sines. runRender runs the built
 * tool through the shell, with stdout and stderr captured in files. It builds a single command
 * line in which every piece is single-quoted, so arguments reach the tool byte for byte. The
 * working folder is normally a ScratchFolder's path, so relative names resolve inside it.
 */
#include "RenderTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

namespace tb::render::test
{
namespace
{
    // Wraps text in single quotes for the shell. Each quote inside becomes '\'' (close, escaped
    // quote, reopen), so it's becomes 'it'\''s'.
    juce::String shellQuoted (const juce::String& text)
    {
        return "'" + text.replace ("'", "'\\''") + "'";
    }
} // namespace

// createTempFile supplies a unique name, and the constructor creates a directory at that path.
ScratchFolder::ScratchFolder()
    : folder (juce::File::createTempFile ("varello-render-test"))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::listing() const
{
    juce::StringArray names;

    // Recursive, so files inside subfolders appear as relative paths, and an empty folder such as
    // sub appears itself.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));

    // Sorted case-sensitively, so two listings of the same contents compare equal whatever the
    // iteration order.
    names.sort (false);
    return names;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, AudioFileSpec fileSpec)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    // Deleted first, because the framework's file output stream starts writing at the end of an
    // existing file.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), fileSpec.sampleRate, (unsigned int) buffer.getNumChannels(), fileSpec.bitsPerSample, {}, 0));
    if (writer != nullptr)
    {
        // On success the writer takes over the stream, so the unique_ptr lets go of it. On failure
        // the unique_ptr closes the stream and nothing is written. The writer finishes the file
        // when it is destroyed at the end of this scope.
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
}

LoadedAudio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    LoadedAudio loaded;

    // An unreadable or missing file returns a LoadedAudio with nothing read into it.
    if (reader == nullptr)
        return loaded;

    loaded.sampleRate = reader->sampleRate;
    loaded.bitsPerSample = (int) reader->bitsPerSample;
    loaded.isFloat = reader->usesFloatingPointData;
    loaded.length = reader->lengthInSamples;
    loaded.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Reads every sample of every channel into the buffer from its start.
    reader->read (&loaded.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return loaded;
}

juce::AudioBuffer<float> makeSine (int numChannels, double sampleRate, double seconds, double hz, float peak)
{
    // The sample count is rounded: 0.7 s at 44.1 kHz gives 30870 samples.
    const auto numSamples = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The same value goes on every channel; the phase starts at 0, so sample 0 is silent.
        const auto x = peak * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);

        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, i, x);
    }

    return buffer;
}

RunResult runRender (const juce::StringArray& args, const juce::File& workingFolder, bool onTerminal)
{
    // The temp name only serves as a unique base; its .out and .err siblings receive the two
    // streams.
    const auto capture = juce::File::createTempFile ("varello-render-run");
    const auto outFile = capture.withFileExtension (".out");
    const auto errFile = capture.withFileExtension (".err");

    juce::String command = shellQuoted (VARELLO_RENDER_BINARY);

    for (const auto& arg : args)
        command << " " << shellQuoted (arg);

    // script(1) gives the tool a pseudo-terminal on stdout, as in an interactive shell.
    if (onTerminal)
        command = "script -qefc " + shellQuoted (command) + " /dev/null";

    // The whole line runs under /bin/sh: change into the working folder, then run the command with
    // stdout and stderr redirected to the capture files. When script wraps the command, the tool's
    // stderr also reaches the pseudo-terminal and lands in the .out file. script's -e flag passes
    // on the tool's exit code.
    const auto line = "cd " + shellQuoted (workingFolder.getFullPathName()) + " && " + command + " >"
        + shellQuoted (outFile.getFullPathName()) + " 2>" + shellQuoted (errFile.getFullPathName());
    const auto status = std::system (line.toRawUTF8());

    RunResult result;
    // A run ended by a signal counts as exit code -1.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    // The capture files are removed once read, so nothing is left outside the scratch folder.
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

juce::StringArray nonEmptyLines (const juce::String& text)
{
    // Splits on line breaks and drops empty lines, so a trailing newline does not count as a line.
    auto lines = juce::StringArray::fromLines (text);
    lines.removeEmptyStrings();
    return lines;
}
} // namespace tb::render::test

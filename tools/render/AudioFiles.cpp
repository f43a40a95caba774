/*
 * Opens and checks the renderer's audio files and decides how OUTPUT is written. openInput runs
 * its checks in order: existence, format, stream, reader, then channel count and sample rate. It
 * returns either a reader or a one-line error. outputFormatFor and chooseOutputBitDepth pick the
 * writer's format and depth, checkOutputPath checks an OUTPUT path, and createWriter hands the
 * stream to the new writer.
 */
#include "AudioFiles.h"

#include <filesystem>
#include <system_error>

namespace tb::render
{
namespace
{
    constexpr int kMaxChannels = 2;
    constexpr int kFloatBits = 32;

    // Equal File objects match at once. Otherwise the file system decides, so two spellings of one
    // path still match. Any error from that comparison counts as different files.
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;

        std::error_code error;
        const auto same = std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                       b.getFullPathName().toStdString(),
                                                       error);
        return ! error && same;
    }
} // namespace

OpenedInput openInput (const juce::File& input, juce::AudioFormatManager& formats)
{
    const auto path = input.getFullPathName();

    if (! input.exists())
        return {nullptr, "INPUT does not exist: " + path};

    if (input.isDirectory())
        return {nullptr, "INPUT is a folder, not an audio file: " + path};

    auto* format = formats.findFormatForFileExtension (input.getFileExtension());

    if (format == nullptr)
        return {nullptr, "unknown format of INPUT '" + input.getFileName() + "' (use .wav, .aiff, .flac or .ogg)"};

    auto stream = input.createInputStream();

    if (stream == nullptr)
        return {nullptr, "cannot read INPUT: " + path};

    // The true argument lets the format delete the stream if opening fails, so releasing it here
    // leaks nothing either way.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return {nullptr, "INPUT is not a readable " + format->getFormatName() + ": " + path};

    if (reader->numChannels < 1 || reader->numChannels > (unsigned int) kMaxChannels)
        return {nullptr, "INPUT has " + juce::String (reader->numChannels) + " channels; only mono and stereo files can be rendered"};

    if (reader->sampleRate <= 0.0)
        return {nullptr, "INPUT has no valid sample rate: " + path};

    return {std::move (reader), {}};
}

juce::AudioFormat* outputFormatFor (const juce::File& output, juce::AudioFormatManager& formats)
{
    return formats.findFormatForFileExtension (output.getFileExtension());
}

std::optional<int> chooseOutputBitDepth (int inputBits, bool inputIsFloat, juce::AudioFormat& format)
{
    const auto depths = format.getPossibleBitDepths();

    // A format that lists no depths cannot take any, so the render is refused.
    if (depths.isEmpty())
        return std::nullopt;

    // A lossy codec has no sample depth of its own to keep.
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
        return depths.getLast();

    // Float input asks for 32 bits and a 24-bit integer file asks for 24. A format whose list
    // lacks the wanted depth yields nothing rather than some other depth.
    const auto wanted = inputIsFloat ? kFloatBits : inputBits;
    return depths.contains (wanted) ? std::optional<int> (wanted) : std::nullopt;
}

juce::String checkOutputPath (const juce::File& input, const juce::File& output, bool force, const juce::String& role)
{
    const auto path = output.getFullPathName();

    // The same-file test runs first, so writing over INPUT is refused even with --force.
    if (isSameFile (input, output))
        return role + " must not be the INPUT file: " + path;

    if (output.isDirectory())
        return role + " is a folder: " + path;

    if (output.exists() && ! force)
        return role + " exists (use --force to overwrite): " + path;

    if (! output.getParentDirectory().isDirectory())
        return "folder of " + role + " does not exist: " + output.getParentDirectory().getFullPathName();

    return {};
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format,
                                                       std::unique_ptr<juce::OutputStream>& stream,
                                                       double sampleRate,
                                                       int numChannels,
                                                       int bitsPerSample)
{
    // The last quality option is the best each format offers (highest bit rate, strongest
    // lossless compression).
    const auto quality = juce::jmax (0, format.getQualityOptions().size() - 1);
    // The stream pointer is lent, not moved. It is released to the writer only once a writer
    // exists, so on failure the caller still owns and frees the stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, quality));
    if (writer != nullptr)
        stream.release();

    return writer;
}
} // namespace tb::render

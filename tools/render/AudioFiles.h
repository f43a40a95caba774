#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace tb::render
{
// Files the renderer reads and writes. Every check here runs before anything is written, so a
// refused render leaves the disk as it was.

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error; // one line; set when reader is null
};

// Opens INPUT by its extension: missing, unreadable, unknown-format and invalid files are
// refused, as are files with more than two channels (the processor takes mono or stereo).
OpenedInput openInput (const juce::File& input, juce::AudioFormatManager& formats);

// The format OUTPUT's extension names, or nullptr.
juce::AudioFormat* outputFormatFor (const juce::File& output, juce::AudioFormatManager& formats);

// The output bit depth that keeps the input's: its own depth for integer samples, 32 (float) for
// float samples; a lossy format takes the depth it offers. Nothing when the format cannot
// store that depth.
std::optional<int> chooseOutputBitDepth (int inputBits, bool inputIsFloat, juce::AudioFormat& format);

// Checks an output path before rendering: not the input itself, absent unless overwriting is
// allowed, in an existing folder. Returns one line, or an empty string when the path is usable.
juce::String checkOutputPath (const juce::File& input, const juce::File& output, bool force, const juce::String& role);

// Opens a writer on an open stream; the writer owns the stream when this succeeds.
std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format,
                                                       std::unique_ptr<juce::OutputStream>& stream,
                                                       double sampleRate,
                                                       int numChannels,
                                                       int bitsPerSample);
} // namespace tb::render

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tb::render::test
{
// A fresh empty folder, removed with everything in it when the fixture goes.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& path() const noexcept { return folder; }
    juce::StringArray listing() const; // names of every file below the folder, sorted

private:
    juce::File folder;
};

struct AudioFileSpec
{
    double sampleRate = 48000.0;
    int bitsPerSample = 24; // 32 writes float in WAV
};

// Writes the buffer in the format the file's extension names.
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& buffer, AudioFileSpec fileSpec);

struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::int64 length = 0;
};

LoadedAudio readAudio (const juce::File& file);

juce::AudioBuffer<float> makeSine (int numChannels, double sampleRate, double seconds, double hz, float peak);

struct RunResult
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

// Runs the built varello-render in a working folder, stdout and stderr captured apart.
// With onTerminal the tool runs under a pseudo-terminal (stdout and stderr then arrive together
// in out).
RunResult runRender (const juce::StringArray& args, const juce::File& workingFolder, bool onTerminal = false);

juce::StringArray nonEmptyLines (const juce::String& text);
} // namespace tb::render::test

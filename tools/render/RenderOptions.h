#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tb::render
{
inline constexpr int kDefaultBlockSize = 512;

// One --set ID=VALUE: the value is the plain value a host shows (dB, 0..100, a choice's
// index, 0/1 for a switch), not the normalised 0..1 value.
struct ParameterSetting
{
    juce::String id;
    double value = 0.0;
};

struct RenderOptions
{
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins
    bool realtime = false;
    int blockSize = kDefaultBlockSize;
    bool json = false;
    bool force = false;
    bool help = false;
    bool version = false;
    bool assist = false;   // propose inputGain, peakReduction and outputGain for INPUT
    bool apply = false;    // with assist: render INPUT to OUTPUT with the proposal
    juce::String plotPath; // empty: no plot
    // INPUT and OUTPUT are both empty (the demo) or both given; with assist alone, INPUT only.
    juce::String inputPath;
    juce::String outputPath;

    bool isDemo() const { return inputPath.isEmpty(); }
};

struct ParsedArguments
{
    RenderOptions options;
    juce::String error; // one line; empty when the arguments are usable
};

// One argv entry as text: UTF-8, each byte that starts no well-formed sequence read as U+FFFD,
// so that every argument is well-formed text whatever bytes the shell passed.
juce::String argumentText (const char* argument);

// The command line without the program name. Checks only what the text itself shows; files
// and parameter IDs are checked later, against the disk and the processor.
ParsedArguments parseArguments (const juce::StringArray& args);

// A finite decimal number taking the whole text, or nothing.
std::optional<double> parsePlainNumber (const juce::String& text);

juce::String usageText();
} // namespace tb::render

#pragma once
// The built VST3 and LV2 bundles as JUCE's own plug-in hosting finds and loads them, the way a
// DAW does: shared by the host tests.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace tb::hosting
{
inline constexpr double kRate = 48000.0;
inline constexpr int kBlock = 512;

struct FormatUnderTest
{
    const char* name;
    const char* bundle;
};

inline void PrintTo (const FormatUnderTest& format, std::ostream* os)
{
    *os << format.name;
}

inline bool isLv2 (const FormatUnderTest& format)
{
    return juce::String (format.name) == "LV2";
}

inline std::unique_ptr<juce::AudioPluginFormat> makeFormat (const FormatUnderTest& format)
{
    if (isLv2 (format))
        return std::make_unique<juce::LV2PluginFormat>();

    return std::make_unique<juce::VST3PluginFormat>();
}

// The bundle's one plug-in, made for kRate and kBlock, its description left in `descriptions`;
// a test failure and nothing where there is no such plug-in.
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format,
                                                              const FormatUnderTest& under,
                                                              juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    format.findAllTypesForFile (descriptions, under.bundle);

    if (descriptions.size() != 1)
    {
        ADD_FAILURE() << "no plug-in found in " << under.bundle;
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*descriptions[0], kRate, kBlock, error);

    if (instance == nullptr)
        ADD_FAILURE() << error;

    return instance;
}

// One block of silence, as a playing host runs it: LV2 carries values both ways with a run.
inline void runSilentBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> silence (2, kBlock);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
}
} // namespace tb::hosting

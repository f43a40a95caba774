#include "Parameters.h"

namespace tb
{
namespace
{
    juce::ParameterID idOf (const char* id)
    {
        return {id, 0};
    }

    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float min, float max, float step, float defaultValue)
    {
        return std::make_unique<juce::AudioParameterFloat> (idOf (id), name, juce::NormalisableRange<float> (min, max, step), defaultValue);
    }

    std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (idOf (id), name, choices, defaultIndex);
    }

    std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterBool> (idOf (id), name, false);
    }
} // namespace

const juce::StringArray& vuRefChoices()
{
    static const juce::StringArray choices{"-18 dBFS", "-21 dBFS", "-24 dBFS", "-27 dBFS", "-30 dBFS"};
    return choices;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (ParamIds::inputGain, "Input Gain", -24.0f, 24.0f, 0.1f, 0.0f),
                makeFloat (ParamIds::peakReduction, "Peak Reduction", 0.0f, 100.0f, 0.1f, 30.0f),
                makeFloat (ParamIds::outputGain, "Output Gain", -24.0f, 24.0f, 0.1f, 0.0f),
                makeChoice (ParamIds::mode, "Mode", {"Compress", "Limit"}, 0),
                makeFloat (ParamIds::mixWetDry, "Mix", 0.0f, 1.0f, 0.001f, 1.0f),
                makeChoice (ParamIds::vuRef, "0 VU Ref", vuRefChoices(), 0),
                makeChoice (ParamIds::assistDepth, "ASSIST Depth", {"Mild", "Moderate", "Aggressive"}, 1),
                makeChoice (ParamIds::osLive, "Oversampling (Live)", {"Off", "2x", "4x", "8x", "16x"}, 2),
                makeChoice (ParamIds::osRender, "Oversampling (Render)", {"Off", "2x", "4x", "8x", "16x", "32x", "64x", "128x"}, 4),
                makeBool (ParamIds::osGlobal, "Oversampling Global"),
                makeBool (ParamIds::helpTooltips, "Tooltips"));

    return layout;
}
} // namespace tb

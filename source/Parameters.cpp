#include "Parameters.h"

#include <algorithm>
#include <iterator>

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

    // A switch whose value is always one of its two steps, as a choice's is. The framework's switch
    // keeps whatever a host gives it (0.84 stays 0.84 and reads as on) while the saved state holds
    // the step, so a restore handed the host back another value than it had read. Its setValue()
    // is private; valueChanged() is the hook it calls, and setValue() is public on the base class,
    // so the step is set through that (coming back here once, on the step).
    class SteppedBool final : public juce::AudioParameterBool
    {
    public:
        using juce::AudioParameterBool::AudioParameterBool;

    private:
        void valueChanged (bool isOn) override
        {
            auto& asParameter = static_cast<juce::AudioProcessorParameter&> (*this);
            const auto step = isOn ? 1.0f : 0.0f;

            if (! juce::exactlyEqual (asParameter.getValue(), step))
                asParameter.setValue (step);
        }
    };

    std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name)
    {
        return std::make_unique<SteppedBool> (idOf (id), name, false);
    }
} // namespace

const juce::StringArray& vuRefChoices()
{
    static const juce::StringArray choices = []
    {
        juce::StringArray texts;
        for (const int level : kVuRefLevelsDb)
            texts.add (juce::String (level) + " dBFS");
        return texts;
    }();
    return choices;
}

int vuRefDbAt (int index) noexcept
{
    return juce::isPositiveAndBelow (index, static_cast<int> (std::size (kVuRefLevelsDb))) ? kVuRefLevelsDb[index] : 0;
}

int vuRefIndexOf (int levelDb) noexcept
{
    const auto* found = std::find (std::begin (kVuRefLevelsDb), std::end (kVuRefLevelsDb), levelDb);
    return found == std::end (kVuRefLevelsDb) ? -1 : static_cast<int> (found - std::begin (kVuRefLevelsDb));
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

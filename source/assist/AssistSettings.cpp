/*
 * Turns the processor's raw parameter values into the settings an ASSIST analysis starts from.
 * Each read falls back to a fixed value when the ID has no parameter. The depth index maps to a
 * target reduction through depthTargetDb.
 */
#include "assist/AssistSettings.h"

#include "Parameters.h"

#include <cmath>
#include <iterator>

namespace tb
{
namespace
{
    constexpr float kDepthTargetsDb[] = {2.0f, 4.0f, 6.0f};
    constexpr int kDefaultDepth = 1;
    constexpr float kModeLimitFrom = 0.5f; // as the gain cell reads `mode`

    float rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id, float fallback)
    {
        const auto* raw = parameters.getRawParameterValue (id);
        return raw != nullptr ? raw->load() : fallback;
    }

} // namespace

float depthTargetDb (int assistDepthIndex) noexcept
{
    // An index such as -1 or 3 falls back to index 1, which is 4 dB.
    const bool known = assistDepthIndex >= 0 && assistDepthIndex < static_cast<int> (std::size (kDepthTargetsDb));
    return kDepthTargetsDb[known ? assistDepthIndex : kDefaultDepth];
}

AssistSettings readAssistSettings (juce::AudioProcessorValueTreeState& parameters)
{
    AssistSettings settings;
    settings.inputGainDb = rawValue (parameters, ParamIds::inputGain, 0.0f);
    settings.vuRefDb = vuRefDbAt (static_cast<int> (rawValue (parameters, ParamIds::vuRef, 0.0f)));
    // Limit is on from a mode value of 0.5.
    settings.limit = rawValue (parameters, ParamIds::mode, 0.0f) >= kModeLimitFrom;
    settings.mix = rawValue (parameters, ParamIds::mixWetDry, 1.0f);

    int depth = kDefaultDepth;
    // The raw value is read as an index only when assistDepth is a choice parameter; for example
    // 1.6 rounds to 2, which gives 6 dB.
    if (dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (ParamIds::assistDepth)) != nullptr)
        depth = static_cast<int> (std::lround (rawValue (parameters, ParamIds::assistDepth, 1.0f)));
    settings.targetGrDb = depthTargetDb (depth);
    return settings;
}
} // namespace tb

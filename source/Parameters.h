#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tb::ParamIds
{
inline constexpr const char* inputGain = "inputGain";
inline constexpr const char* peakReduction = "peakReduction";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* mode = "mode";
inline constexpr const char* mixWetDry = "mixWetDry";
inline constexpr const char* vuRef = "vuRef";
inline constexpr const char* assistDepth = "assistDepth";
inline constexpr const char* osLive = "osLive";
inline constexpr const char* osRender = "osRender";
inline constexpr const char* osGlobal = "osGlobal";
inline constexpr const char* helpTooltips = "helpTooltips";
} // namespace tb::ParamIds

namespace tb
{
// Tree type of the parameter state, and root tag of the saved XML.
inline constexpr const char* kStateType = "PARAMS";

// The 0 VU reference choices of vuRef, in index order; each text's leading integer is its level.
const juce::StringArray& vuRefChoices();

// The eleven parameters in registration order, each directly in the layout.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace tb

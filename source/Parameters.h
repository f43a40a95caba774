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

// The 0 VU reference of each vuRef choice, dBFS, in index order: the one table the meters, ASSIST
// and the page's menu all read. The choices' texts ("-18 dBFS", ...) are made from it.
inline constexpr int kVuRefLevelsDb[] = {-18, -21, -24, -27, -30};

const juce::StringArray& vuRefChoices();

// The level of a vuRef choice index, dBFS; 0 outside the choices.
int vuRefDbAt (int index) noexcept;

// The choice index of a level, dBFS; -1 for a level that is none of the choices.
int vuRefIndexOf (int levelDb) noexcept;

// The eleven parameters in registration order, each directly in the layout.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace tb

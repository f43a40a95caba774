#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tb::render
{
// A --set resolved against the processor's parameter list.
struct ResolvedSetting
{
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String id;
    double requested = 0.0; // plain value as given
    double applied = 0.0;   // plain value after clamping to the range and snapping to its step
    bool clamped = false;   // requested lay outside the range
};

struct ResolvedSettings
{
    std::vector<ResolvedSetting> settings;
    juce::String error; // one line; empty when every ID was found
};

// Finds every setting's parameter by ID and works out the value a host would store: clamped to
// the parameter's range and snapped to its step.
ResolvedSettings resolveSettings (const std::vector<ParameterSetting>& settings,
                                  const juce::Array<juce::AudioProcessorParameter*>& parameters);

// Sets each parameter as a host does, through its normalised value, in order.
void applySettings (const std::vector<ResolvedSetting>& settings);

// The plain value a ranged parameter holds now.
double plainValueOf (const juce::RangedAudioParameter& parameter);
} // namespace tb::render

/*
 * Matches --set values to the processor's parameters by ID, works out the plain value each will
 * hold, and applies them. resolveSettings must succeed before applySettings gets its list.
 * plainValueOf reads a value back through the same plain-to-normalised mapping.
 */
#include "ParameterSettings.h"

namespace tb::render
{
namespace
{
    juce::RangedAudioParameter* findById (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                                          const juce::String& id)
    {
        // Only ranged parameters can match, while knownIds lists every parameter that has an ID.
        for (auto* parameter : parameters)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->getParameterID() == id)
                    return ranged;

        return nullptr;
    }

    juce::String knownIds (const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        juce::StringArray ids;

        for (auto* parameter : parameters)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                ids.add (withId->getParameterID());

        return ids.joinIntoString (", ");
    }
} // namespace

ResolvedSettings resolveSettings (const std::vector<ParameterSetting>& settings,
                                  const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    ResolvedSettings resolved;

    for (const auto& setting : settings)
    {
        auto* parameter = findById (parameters, setting.id);

        // The first unknown ID ends resolution and discards the settings resolved so far.
        if (parameter == nullptr)
            return {{}, "unknown parameter ID '" + setting.id + "' (known: " + knownIds (parameters) + ")"};

        const auto& range = parameter->getNormalisableRange();
        const auto requested = setting.value;
        const auto lowest = (double) range.start;
        const auto highest = (double) range.end;
        const auto inRange = juce::jlimit (lowest, highest, requested);
        // Clamping comes before snapping. On a 0 to 10 range with a plain 0.5 step, 12.3 becomes
        // 10 and is flagged clamped, while 3.3 snaps to 3.5 and is not flagged.
        const auto applied = (double) range.snapToLegalValue ((float) inRange);

        resolved.settings.push_back ({parameter, setting.id, requested, applied, inRange != requested});
    }

    return resolved;
}

void applySettings (const std::vector<ResolvedSetting>& settings)
{
    for (const auto& setting : settings)
        setting.parameter->setValueNotifyingHost (setting.parameter->convertTo0to1 ((float) setting.applied));
}

double plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return (double) parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace tb::render

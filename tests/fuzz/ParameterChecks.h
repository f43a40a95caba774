#pragma once

#include "FuzzEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace tb::fuzz
{
// Every parameter of the processor inside its range: a finite normalised value in 0..1 and a
// finite plain value within the range's ends; a choice on one of its indexes, a switch 0 or 1.
inline void checkParametersInRange (juce::AudioProcessorValueTreeState& apvts)
{
    for (auto* parameter : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        FUZZ_CHECK (ranged != nullptr, "a parameter without a range");

        const auto id = ranged->paramID.toRawUTF8();
        const float normalised = ranged->getValue();
        const float plain = apvts.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();

        FUZZ_CHECK (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f, "%s normalised %g", id, (double) normalised);
        FUZZ_CHECK (std::isfinite (plain) && plain >= range.start && plain <= range.end, "%s plain %g outside %g..%g", id,
                    (double) plain, (double) range.start, (double) range.end);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged))
            FUZZ_CHECK (plain == std::floor (plain) && choice->getIndex() == static_cast<int> (plain), "%s choice %g index %d", id,
                        (double) plain, choice->getIndex());
        if (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr)
            FUZZ_CHECK (plain == 0.0f || plain == 1.0f, "%s switch %g", id, (double) plain);
    }
}
} // namespace tb::fuzz

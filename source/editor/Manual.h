#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tb::manual
{
// "<product> User Manual.pdf"
juce::String fileName (const juce::String& productName);

// The manual's place below one base folder: Application Support/TAMBRELL/Documentation/<name>.
juce::File candidateBelow (const juce::File& base, const juce::String& productName);

// The first of the machine-wide and the user's candidates that is a file (a folder of that name
// does not count), or nothing.
std::optional<juce::File> locate (const juce::File& commonBase, const juce::File& userBase, const juce::String& productName);

// The standard-error line written when neither candidate exists, without its line feed.
juce::String missingLine (const juce::String& productName);
} // namespace tb::manual

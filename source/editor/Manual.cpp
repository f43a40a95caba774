/*
 * Builds the manual's file name and its expected place below a base folder. It looks for the file
 * under the machine-wide base first and then under the user's, and gives the line to report when
 * neither holds it.
 */
#include "Manual.h"

namespace tb::manual
{
juce::String fileName (const juce::String& productName)
{
    return productName + " User Manual.pdf";
}

juce::File candidateBelow (const juce::File& base, const juce::String& productName)
{
    return base.getChildFile ("Application Support").getChildFile ("TAMBRELL").getChildFile ("Documentation").getChildFile (fileName (productName));
}

std::optional<juce::File> locate (const juce::File& commonBase, const juce::File& userBase, const juce::String& productName)
{
    // When both bases hold the file, the machine-wide one wins.
    for (const auto& base : {commonBase, userBase})
        if (const auto candidate = candidateBelow (base, productName); candidate.existsAsFile())
            return candidate;

    return std::nullopt;
}

juce::String missingLine (const juce::String& productName)
{
    return "TAMBRELL: no local manual found (" + fileName (productName) + ")";
}
} // namespace tb::manual

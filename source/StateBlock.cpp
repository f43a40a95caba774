#include "StateBlock.h"

#include <algorithm>
#include <vector>

namespace tb
{
namespace
{
    const juce::Identifier kIdProperty{"id"};
    const juce::Identifier kValueProperty{"value"};
    const juce::Identifier kParamType{"PARAM"};

    // The framework connects a parameter with no child in a new tree by appending an empty
    // child, which it then reads as "no value" and so resets the parameter to its default.
    // Appending the missing children ourselves, holding the current plain values, keeps those
    // parameters as they were. They land after the restored ones in the order the framework
    // would append them: ascending code-point order of their IDs, the order of its map of
    // parameter adapters.
    void appendMissingParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
    {
        std::vector<juce::String> missing;

        for (auto* parameter : parameters.processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (! tree.getChildWithProperty (kIdProperty, withId->paramID).isValid())
                    missing.push_back (withId->paramID);

        // juce::String::compare orders by code point, whatever the text's encoding.
        std::sort (missing.begin(), missing.end(), [] (const juce::String& a, const juce::String& b)
                   { return a.compare (b) < 0; });

        for (const auto& id : missing)
        {
            juce::ValueTree child (kParamType);
            child.setProperty (kIdProperty, id, nullptr);
            child.setProperty (kValueProperty, static_cast<double> (parameters.getRawParameterValue (id)->load()), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
} // namespace

void writeStateBlock (juce::AudioProcessorValueTreeState& parameters, juce::MemoryBlock& destData)
{
    const auto state = parameters.copyState();

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void readStateBlock (juce::AudioProcessorValueTreeState& parameters, const void* data, int sizeInBytes)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    appendMissingParameters (tree, parameters);
    parameters.replaceState (tree);
}
} // namespace tb

#include "StateBlock.h"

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
    // parameters as they were; the children land after the restored ones, in parameter order.
    void appendMissingParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto* parameter : parameters.processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);

            if (withId == nullptr || tree.getChildWithProperty (kIdProperty, withId->paramID).isValid())
                continue;

            juce::ValueTree child (kParamType);
            child.setProperty (kIdProperty, withId->paramID, nullptr);
            child.setProperty (kValueProperty, static_cast<double> (parameters.getRawParameterValue (withId->paramID)->load()), nullptr);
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

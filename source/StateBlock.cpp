#include "StateBlock.h"

#include "Utf8.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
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

    constexpr juce::uint32 kMagic = 0x21324356;

    // The framework's envelope (AudioProcessor::getXmlFromBinary) read without trusting the bytes:
    // the framework's UTF-8 and XML readers run past the end of a text that is not valid UTF-8
    // (a sequence cut short by the end of the block, stray lead bytes), so such a text counts as
    // unusable. Blocks written by the framework always hold valid UTF-8. Otherwise the same rules:
    // the length field as a signed number, at most the bytes present, the text ending early at a
    // zero byte.
    std::unique_ptr<juce::XmlElement> xmlFromBlock (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kMagic)
            return nullptr;

        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        if (length <= 0)
            return nullptr;

        const auto* start = static_cast<const char*> (data) + 8;
        const auto* end = std::find (start, start + std::min (length, sizeInBytes - 8), '\0');
        const std::string text (start, end);
        const auto textBytes = static_cast<int> (text.size());

        if (textBytes == 0 || ! utf8::isValid (text))
            return nullptr;

        return juce::parseXML (juce::String::fromUTF8 (text.c_str(), textBytes));
    }

    // The XML reader keeps every copy of an attribute written twice in one element; the value
    // tree reads the first copy, and the text written from the tree holds the last. Keeping only
    // the first makes the value a parameter takes the one that is saved.
    void dropRepeatedAttributes (juce::XmlElement& element)
    {
        std::set<juce::String> names;
        std::vector<std::pair<juce::String, juce::String>> kept;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (names.insert (element.getAttributeName (i)).second)
                kept.emplace_back (element.getAttributeName (i), element.getAttributeValue (i));

        if (kept.size() != static_cast<size_t> (element.getNumAttributes()))
        {
            element.removeAllAttributes();
            for (const auto& [name, value] : kept)
                element.setAttribute (name, value);
        }

        for (auto* child : element.getChildIterator())
            dropRepeatedAttributes (*child);
    }

    // The framework writes a parameter's value into its child only when the parameter changes,
    // and compares loosely: a child whose value the parameter did not take as written (no value,
    // one between two steps, a text) kept it and was saved with it. Every child that names a
    // parameter is given the value the parameter now holds, so a saved block always carries the
    // values in use. Duplicates included: the framework connects each child with a known ID.
    void writeBackParameterValues (juce::AudioProcessorValueTreeState& parameters)
    {
        for (auto child : parameters.state)
            if (const auto* raw = parameters.getRawParameterValue (child.getProperty (kIdProperty).toString()))
                child.setProperty (kValueProperty, static_cast<double> (raw->load()), nullptr);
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
    const auto xml = xmlFromBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    dropRepeatedAttributes (*xml);
    auto tree = juce::ValueTree::fromXml (*xml);
    appendMissingParameters (tree, parameters);
    parameters.replaceState (tree);
    writeBackParameterValues (parameters);
}
} // namespace tb

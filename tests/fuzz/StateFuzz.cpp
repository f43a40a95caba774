// setStateInformation with arbitrary bytes on a fresh processor. Afterwards every parameter is in
// its range, and the state it saves is a well-formed block that parses back and, restored into
// another fresh processor, gives the same values.
#include "FuzzEnvironment.h"
#include "ParameterChecks.h"
#include "PluginProcessor.h"

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::uint32_t kMagic = 0x21324356;

std::uint32_t readLittleEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData()) + offset;
    return static_cast<std::uint32_t> (bytes[0]) | static_cast<std::uint32_t> (bytes[1]) << 8
           | static_cast<std::uint32_t> (bytes[2]) << 16 | static_cast<std::uint32_t> (bytes[3]) << 24;
}

void checkBlockShape (const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    FUZZ_CHECK (size > 9, "saved block of %zu bytes", size);
    FUZZ_CHECK (readLittleEndian32 (block, 0) == kMagic, "saved block without the magic");
    FUZZ_CHECK (readLittleEndian32 (block, 4) == size - 9, "length field %u, block %zu bytes", readLittleEndian32 (block, 4), size);

    const auto* text = static_cast<const char*> (block.getData()) + 8;
    FUZZ_CHECK (text[size - 9] == 0, "saved block without its terminating zero");
    FUZZ_CHECK (std::memchr (text, 0, size - 9) == nullptr, "a zero byte inside the saved text");
}

// Each parameter has a child in the saved text, and every child naming a parameter (the
// framework reads each of them) holds the parameter's current plain value.
void checkSavedValues (OptoProcessor& processor, const juce::XmlElement& xml)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
        FUZZ_CHECK (xml.getChildByAttribute ("id", id) != nullptr, "no saved child for %s", id.toRawUTF8());
    }

    for (const auto* child : xml.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        const auto* raw = processor.apvts.getRawParameterValue (id);
        if (raw == nullptr)
            continue;

        // The framework writes the double with its own number of digits: it must read back as
        // the same float.
        FUZZ_CHECK (child->hasAttribute ("value"), "a child for %s without a value", id.toRawUTF8());
        const auto saved = child->getDoubleAttribute ("value");
        FUZZ_CHECK (static_cast<float> (saved) == raw->load(), "%s saved as %.17g, holds %.9g", id.toRawUTF8(), saved, (double) raw->load());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tb::fuzz::setUpProcess (true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return -1;

    OptoProcessor processor;
    processor.setStateInformation (data, static_cast<int> (size));
    tb::fuzz::checkParametersInRange (processor.apvts);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    checkBlockShape (block);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    FUZZ_CHECK (xml != nullptr, "the saved block does not parse back");
    checkSavedValues (processor, *xml);

    OptoProcessor restored;
    restored.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        const auto* before = processor.getParameters()[i];
        const auto* after = restored.getParameters()[i];
        FUZZ_CHECK (before->getValue() == after->getValue(), "%s restored as %.9g, saved %.9g",
                    dynamic_cast<const juce::RangedAudioParameter&> (*before).paramID.toRawUTF8(),
                    (double) after->getValue(), (double) before->getValue());
    }

    return 0;
}

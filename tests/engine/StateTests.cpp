/*
 * Checks the state block the processor saves and restores. The block is a four-byte magic, a
 * 32-bit little-endian length, the XML text of the parameter tree, and one zero byte. The tests
 * check the exact bytes of a fresh save, round trips, and that malformed blocks leave every
 * parameter as it was. They also check how foreign or unusual texts set parameters and in what
 * order a restored tree's children are saved. `envelope` builds blocks from text, and `blockText`
 * takes the text back out of a saved block.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tb::test;

namespace
{
// The eleven parameter ids in ascending code-point order, which is the order a fresh save writes
// them in; the last test checks that this list is sorted.
const char* const kIdsAscending[] = {"assistDepth", "helpTooltips", "inputGain", "mixWetDry", "mode", "osGlobal", "osLive", "osRender", "outputGain", "peakReduction", "vuRef"};

juce::MemoryBlock saveState (OptoProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void loadState (OptoProcessor& processor, const juce::MemoryBlock& block)
{
    // The block size is cast to `int`, as `setStateInformation` takes it.
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Assembles four bytes starting at `offset`, lowest first. For example, bytes 10 00 00 00 give 16.
// It expects at least four bytes there.
juce::uint32 readLE32 (const juce::MemoryBlock& block, size_t offset)
{
    const auto* bytes = static_cast<const juce::uint8*> (block.getData()) + offset;
    return static_cast<juce::uint32> (bytes[0]) | static_cast<juce::uint32> (bytes[1]) << 8
        | static_cast<juce::uint32> (bytes[2]) << 16 | static_cast<juce::uint32> (bytes[3]) << 24;
}

// A block in the envelope: magic, 32-bit little-endian length, the text, a zero byte.
juce::MemoryBlock envelope (const std::string& text, juce::uint32 magic = 0x21324356u)
{
    // The magic and then the length are written one byte at a time, lowest first. The length
    // counts only the text, so "abc" gives a 12-byte block with length 3.
    juce::MemoryBlock block;
    const auto length = static_cast<juce::uint32> (text.size());
    for (const auto word : {magic, length})
        for (int shift = 0; shift < 32; shift += 8)
        {
            const auto byte = static_cast<char> ((word >> shift) & 0xffu);
            block.append (&byte, 1);
        }
    block.append (text.data(), text.size());
    // Appends the single terminating zero byte, which the length does not count.
    block.append ("", 1);
    return block;
}

// The text of a saved block: what lies between the length field and the terminator.
std::string blockText (const juce::MemoryBlock& block)
{
    // Skips the 8-byte header and drops the terminator, hence size minus 9. It expects a block of
    // at least 9 bytes.
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

// Includes the trailing space, because the framework's single-line text puts one space between the
// declaration and the root.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

std::string paramElement (const std::string& id, const std::string& value)
{
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// A declaration-less text that sets only `inputGain` to 6; several malformed rows are built from
// it.
const std::string kSixDb = "<PARAMS><PARAM id=\"inputGain\" value=\"6.0\"/></PARAMS>";

// Keyed by id, so comparing two maps compares all eleven plain values at once.
std::map<std::string, float> allPlainValues (OptoProcessor& processor)
{
    std::map<std::string, float> values;
    for (const auto* id : kIdsAscending)
        values[id] = plainValue (processor, id);
    return values;
}

// Non-default values everywhere, so that a block that wrongly resets shows up.
void setEverything (OptoProcessor& processor)
{
    // Every value is on its parameter's step and inside its range, so snapping leaves it unchanged
    // and a round trip must reproduce it exactly.
    setPlain (processor, "inputGain", 5.5f);
    setPlain (processor, "peakReduction", 77.7f);
    setPlain (processor, "outputGain", -3.2f);
    setPlain (processor, "mode", 1.0f);
    setPlain (processor, "mixWetDry", 0.25f);
    setPlain (processor, "vuRef", 3.0f);
    setPlain (processor, "assistDepth", 2.0f);
    setPlain (processor, "osLive", 4.0f);
    setPlain (processor, "osRender", 6.0f);
    setPlain (processor, "osGlobal", 1.0f);
    setPlain (processor, "helpTooltips", 1.0f);
}
} // namespace

TEST (StateBlock, FreshBlockBytes)
{
    OptoProcessor processor;
    const auto block = saveState (processor);
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // The first four bytes are `envelope`'s default magic, lowest byte first.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length field equals the size minus the 8 header bytes and the 1 terminator.
    EXPECT_EQ (readLE32 (block, 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes) + 8, block.getSize() - 9);
    // The text itself holds no zero byte and no line break; it is one line ended only by the
    // terminator.
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);

    // The framework's single-line text: declaration, one space, the root; the children in
    // ascending code-point order of their ids, with every plain value as a double. The default
    // 30 of peakReduction comes back from its normalised single-precision value (0.3f) with
    // the framework's rounding, hence its digits.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
                                 "<PARAM id=\"assistDepth\" value=\"1.0\"/>"
                                 "<PARAM id=\"helpTooltips\" value=\"0.0\"/>"
                                 "<PARAM id=\"inputGain\" value=\"0.0\"/>"
                                 "<PARAM id=\"mixWetDry\" value=\"1.0\"/>"
                                 "<PARAM id=\"mode\" value=\"0.0\"/>"
                                 "<PARAM id=\"osGlobal\" value=\"0.0\"/>"
                                 "<PARAM id=\"osLive\" value=\"2.0\"/>"
                                 "<PARAM id=\"osRender\" value=\"4.0\"/>"
                                 "<PARAM id=\"outputGain\" value=\"0.0\"/>"
                                 "<PARAM id=\"peakReduction\" value=\"30.00000190734863\"/>"
                                 "<PARAM id=\"vuRef\" value=\"0.0\"/>"
                                 "</PARAMS>";
    EXPECT_EQ (text, expected);
}

TEST (StateBlock, SaveReplacesTheDestinationContent)
{
    OptoProcessor processor;
    // Pre-filled with 4096 zero bytes, so a save that appended to the block instead of replacing
    // it would not match a fresh save.
    juce::MemoryBlock block (4096, true);
    processor.getStateInformation (block);
    EXPECT_EQ (block, saveState (processor));
    EXPECT_EQ (readLE32 (block, 4), block.getSize() - 9);
}

TEST (StateBlock, RoundTripRestoresEveryParameter)
{
    OptoProcessor fresh;
    OptoProcessor defaults;
    // Loading a fresh processor's block into another fresh one changes nothing.
    loadState (defaults, saveState (fresh));
    EXPECT_EQ (allPlainValues (defaults), allPlainValues (fresh));

    OptoProcessor source;
    setEverything (source);
    const auto block = saveState (source);

    OptoProcessor restored;
    loadState (restored, block);
    EXPECT_EQ (allPlainValues (restored), allPlainValues (source));
    // The restored processor's own save must match the source's block byte for byte.
    EXPECT_EQ (saveState (restored), block) << "a restored processor saves the same bytes";
}

TEST (StateBlock, MalformedBlocksChangeNothing)
{
    OptoProcessor donor;
    const auto valid = saveState (donor);

    // Each corrupt copy below changes only one field of a valid block.
    auto zeroMagic = valid;
    std::memset (zeroMagic.getData(), 0, 4);

    auto zeroLength = valid;
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    auto negativeLength = valid;
    // All four length bytes set to 0xff, which reads as -1 if taken as a signed 32-bit length.
    std::memset (static_cast<char*> (negativeLength.getData()) + 4, 0xff, 4);

    // The length field claims more than there is: the text is cut and no longer parses.
    auto truncated = valid;
    truncated.setSize (valid.getSize() / 2);

    const struct
    {
        const char* label;
        juce::MemoryBlock block;
    } rows[] = {
        {"8 bytes", juce::MemoryBlock (valid.getData(), 8)},
        {"empty", juce::MemoryBlock()},
        {"zero magic", zeroMagic},
        {"length 0", zeroLength},
        {"length -1", negativeLength},
        {"truncated", truncated},
        {"not XML", envelope ("this is not xml at all")},
        {"unclosed XML", envelope ("<PARAMS><PARAM id=\"inputGain\" value=\"6.0\">")},
        {"zero first text byte", envelope (std::string (1, '\0') + kSixDb)},
        // Not UTF-8: the framework's readers would run past the end of the text.
        {"stray bytes", envelope ("<PARAMS><PARAM id=\"inputGain\" value=\"6.0\"/>\xff\xff</PARAMS>")},
        {"sequence cut short at the end", envelope (kSixDb + "\xe2\x82")},
        {"lead bytes without continuation bytes", envelope (kDeclaration + "<PARAMS>\xe6\xe6\xe6" + paramElement ("inputGain", "6.0") + "</PARAMS>")},
    };

    for (const auto& row : rows)
    {
        // A fresh processor per row, set away from its defaults, so a block that wrongly resets
        // any parameter is caught.
        OptoProcessor processor;
        setEverything (processor);
        const auto before = allPlainValues (processor);
        loadState (processor, row.block);
        EXPECT_EQ (allPlainValues (processor), before) << row.label;
    }

    OptoProcessor processor;
    setEverything (processor);
    const auto before = allPlainValues (processor);
    // Null data with size 0 must also be ignored.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (allPlainValues (processor), before) << "null data";
}

// Texts the framework reads into a parameter value other than the one they hold: the saved block
// must carry the value in use, so that restoring it gives the same parameters.
TEST (StateBlock, SavedBlockHoldsTheValuesInUse)
{
    // Each text is read into a value different from what it spells. If the first attribute of a
    // repeated name wins, 4.5 is kept. If a parameter given twice takes its later element, 5 is
    // kept. A missing value gives the default 0, 1e-39 ends up at 0, and a non-ASCII attribute
    // beside it is ignored.
    const struct
    {
        const char* label;
        std::string text;
        float inputGain;
    } rows[] = {
        {"no value", "<PARAMS><PARAM id=\"inputGain\"/></PARAMS>", 0.0f},
        {"value written twice", "<PARAMS><PARAM id=\"inputGain\" value=\"4.5\" value=\"62.25\"/></PARAMS>", 4.5f},
        {"the same parameter twice", "<PARAMS>" + paramElement ("inputGain", "3") + paramElement ("inputGain", "5") + "</PARAMS>", 5.0f},
        {"below the smallest float", "<PARAMS>" + paramElement ("inputGain", "1e-39") + "</PARAMS>", 0.0f},
        {"text that is not ASCII", "<PARAMS><PARAM id=\"inputGain\" value=\"6.0\" note=\"\xc3\xbc\xc3\x97\xe2\x82\xac\xf0\x9f\x8e\x9a\"/></PARAMS>", 6.0f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        OptoProcessor processor;
        loadState (processor, envelope (kDeclaration + row.text));
        EXPECT_EQ (plainValue (processor, "inputGain"), row.inputGain);

        const auto saved = saveState (processor);
        // The saved text is parsed back, so each PARAM's written value can be compared with the
        // value in use.
        const auto xml = juce::parseXML (blockText (saved));
        ASSERT_NE (xml, nullptr);
        for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        {
            ASSERT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
            // Exact equality after narrowing the saved double to float, so the written digits must
            // give back the same single-precision value.
            EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), plainValue (processor, child->getStringAttribute ("id").toRawUTF8()))
                << child->getStringAttribute ("id");
        }

        // A second processor restored from the saved block must end with the same values.
        OptoProcessor restored;
        loadState (restored, saved);
        EXPECT_EQ (allPlainValues (restored), allPlainValues (processor));
    }
}

// A host may leave a switch or a choice between its steps. The parameter then reports the step it
// is on, which is what the state saves, so a save and a restore give the host back what it read.
TEST (StateBlock, DiscreteParametersBetweenStepsComeBackAsTheHostReadThem)
{
    // The host's normalised value is moved to the nearest step before it is read. For example,
    // `osRender` set to 0.5 is 3.5 of 7 steps, lands on step 4, and reads 4/7; a switch set to
    // 0.84 reads 1.
    const struct
    {
        const char* id;
        float setTo, reads, meanwhile;
    } rows[] = {
        {tb::ParamIds::osGlobal, 0.84f, 1.0f, 0.3f},
        {tb::ParamIds::helpTooltips, 0.31f, 0.0f, 0.7f},
        {tb::ParamIds::helpTooltips, 0.5f, 1.0f, 0.99f},
        {tb::ParamIds::mode, 0.37f, 0.0f, 0.9f},
        {tb::ParamIds::osRender, 0.5f, 4.0f / 7.0f, 0.45f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.id << " at " << row.setTo);
        OptoProcessor processor;
        auto* parameter = processor.apvts.getParameter (row.id);
        // As a host's wrapper sets a value: the value, then the listeners.
        const auto hostSets = [parameter] (float value)
        {
            parameter->setValue (value);
            parameter->sendValueChangedMessageToListeners (value);
        };
        hostSets (row.setTo);
        EXPECT_FLOAT_EQ (parameter->getValue(), row.reads);

        juce::MemoryBlock block;
        processor.getStateInformation (block);
        // Moved elsewhere between save and restore, so the final check shows that the restore, not
        // the earlier set, gave the value.
        hostSets (row.meanwhile);
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        EXPECT_FLOAT_EQ (parameter->getValue(), row.reads);
    }
}

// Only the named parameter may change. The root tag is not checked, PARAMs with an unknown id or
// no id are skipped, and a missing value gives the default. Choices beyond the last clamp to the
// last, floats clamp and snap, and the text ends at its first zero byte.
TEST (StateBlock, ForeignBlocksSetTheParametersTheyName)
{
    const struct
    {
        const char* label;
        std::string text;
        const char* id;
        float expected;
    } rows[] = {
        {"one PARAM", kSixDb, "inputGain", 6.0f},
        {"other root tag", "<SOMETHING><PARAM id=\"inputGain\" value=\"6.0\"/></SOMETHING>", "inputGain", 6.0f},
        {"no declaration, unknown ids beside", "<PARAMS><PARAM id=\"nope\" value=\"3\"/><PARAM value=\"2\"/>"
                                               "<PARAM id=\"inputGain\" value=\"6.0\"/></PARAMS>",
         "inputGain",
         6.0f},
        {"missing value means default", "<PARAMS><PARAM id=\"inputGain\"/></PARAMS>", "inputGain", 0.0f},
        {"osRender 7 is 128x", "<PARAMS><PARAM id=\"osRender\" value=\"7\"/></PARAMS>", "osRender", 7.0f},
        {"osRender 12 is the last choice", "<PARAMS><PARAM id=\"osRender\" value=\"12\"/></PARAMS>", "osRender", 7.0f},
        {"out of range float is clamped", "<PARAMS><PARAM id=\"outputGain\" value=\"99\"/></PARAMS>", "outputGain", 24.0f},
        {"off-step float snaps", "<PARAMS><PARAM id=\"peakReduction\" value=\"12.34\"/></PARAMS>", "peakReduction", 12.3f},
        {"text ends at a zero byte", kSixDb + std::string (1, '\0') + "<garbage", "inputGain", 6.0f},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        OptoProcessor processor;
        setEverything (processor);
        auto expected = allPlainValues (processor);
        // All the other parameters keep the values `setEverything` gave them.
        expected[row.id] = row.expected;

        loadState (processor, envelope (row.text));
        const auto after = allPlainValues (processor);
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (after.at (id), value, 1.0e-5f) << id;
    }
}

TEST (StateBlock, RestoredTreeKeepsTheTextOrderThenAppendsMissingParameters)
{
    OptoProcessor processor;
    // The text names only two parameters, and in the opposite of ascending order.
    loadState (processor, envelope ("<PARAMS><PARAM id=\"vuRef\" value=\"2\"/><PARAM id=\"inputGain\" value=\"1.5\"/></PARAMS>"));

    const auto block = saveState (processor);
    // Only the text between the header and the terminator is parsed.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                             static_cast<int> (block.getSize() - 9)));
    ASSERT_NE (xml, nullptr);
    // The two restored children come first, as written, and the nine missing parameters are
    // appended after them to make eleven.
    ASSERT_EQ (xml->getNumChildElements(), 11);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "vuRef");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("id"), "inputGain");
    EXPECT_DOUBLE_EQ (xml->getChildElement (1)->getDoubleAttribute ("value"), 1.5);

    // Every parameter appears exactly once.
    std::map<juce::String, int> seen;
    for (auto* child : xml->getChildIterator())
        ++seen[child->getStringAttribute ("id")];
    for (const auto* id : kIdsAscending)
        EXPECT_EQ (seen[id], 1) << id;
}

// A restored tree keeps its own children in their order; the parameters it lacked follow in
// ascending code-point order of their IDs (not in the order they were registered), each
// holding the value it had before the restore.
TEST (StateBlock, MissingParametersAreAppendedInAscendingIdOrder)
{
    // The expected text below follows `kIdsAscending`, so it must be sorted; `strcmp` compares
    // bytes, which for these ASCII ids is code-point order.
    ASSERT_TRUE (std::is_sorted (std::begin (kIdsAscending), std::end (kIdsAscending), [] (const char* a, const char* b)
                                 { return std::strcmp (a, b) < 0; }));

    const struct
    {
        const char* label;
        std::vector<std::pair<std::string, std::string>> restored; // id, value as the text gives it
        std::string foreignChildren;                               // kept as they are, before the known ones
    } rows[] = {
        {"two given", {{"vuRef", "2.0"}, {"inputGain", "1.5"}}, ""},
        {"the last registered given", {{"helpTooltips", "0.0"}, {"osGlobal", "0.0"}}, ""},
        {"given in descending order", {{"peakReduction", "50.0"}, {"osRender", "1.0"}, {"mode", "0.0"}, {"assistDepth", "0.0"}}, ""},
        {"none given", {}, ""},
        {"beside foreign children", {{"osLive", "3.0"}}, "<PARAM id=\"zz\" value=\"9\"/><OTHER/>"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        OptoProcessor processor;
        setEverything (processor);

        // The framework's digits of every value held before the restore.
        const auto before = juce::parseXML (juce::String (blockText (saveState (processor))));
        ASSERT_NE (before, nullptr);
        std::map<std::string, std::string> heldValues;
        for (auto* child : before->getChildIterator())
            heldValues[child->getStringAttribute ("id").toStdString()] = child->getStringAttribute ("value").toStdString();
        // Every one of the eleven parameters must appear in the saved tree.
        ASSERT_EQ (heldValues.size(), std::size (kIdsAscending));

        // Foreign children come first, then the given PARAMs in the row's order.
        std::string given = row.foreignChildren;
        for (const auto& [id, value] : row.restored)
            given += paramElement (id, value);
        loadState (processor, envelope ("<PARAMS>" + given + "</PARAMS>"));

        // The expected save is the declaration, the given children exactly as they were written,
        // and then each missing id in ascending order with the value it held before the restore.
        std::string expected = kDeclaration + "<PARAMS>" + given;
        for (const auto* id : kIdsAscending)
        {
            const bool wasGiven = std::any_of (row.restored.begin(), row.restored.end(), [id] (const auto& entry)
                                               { return entry.first == id; });
            if (! wasGiven)
                expected += paramElement (id, heldValues.at (id));
        }
        expected += "</PARAMS>";

        const auto saved = saveState (processor);
        EXPECT_EQ (blockText (saved), expected);
        // The whole block is compared too, so the magic, the length and the terminator are checked
        // along with the text.
        EXPECT_EQ (saved, envelope (expected)) << "the whole block, envelope included";
    }
}

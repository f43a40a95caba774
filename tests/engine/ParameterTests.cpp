/*
 * Checks the processor's eleven parameters against a reference table: order, ids, names, types,
 * ranges, defaults and choice texts. It also checks their display text, how they snap to their
 * step and clamp to their range, and the 0 VU reference lookups. A second group checks what the
 * processor shows a host: name, MIDI flags, buses, programs and which channel layouts it accepts.
 * Parameters are set and read by plain value through the harness's `setPlain` and `plainValue`.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tb::test;

namespace
{
// One expected parameter. The range fields are checked only for float parameters and the choice
// texts only for choice parameters. The default is a plain value: an index for a choice, and 0 or
// 1 for a switch.
struct ParameterRow
{
    const char* id;
    const char* name;
    // Chooses which framework parameter type the test casts to and which checks it then makes.
    enum Kind
    {
        floatParam,
        choiceParam,
        boolParam
    } kind;
    // For choices and switches, min, max and step only describe the index range; for floats they
    // must equal the parameter's range exactly.
    float min, max, step, defaultValue;
    std::vector<std::string> choices;
};

// Built once and returned by reference. Its row order is the order `getParameters()` must list the
// parameters in.
const std::vector<ParameterRow>& parameterTable()
{
    static const std::vector<ParameterRow> table{
        {"inputGain", "Input Gain", ParameterRow::floatParam, -24.0f, 24.0f, 0.1f, 0.0f, {}},
        {"peakReduction", "Peak Reduction", ParameterRow::floatParam, 0.0f, 100.0f, 0.1f, 30.0f, {}},
        {"outputGain", "Output Gain", ParameterRow::floatParam, -24.0f, 24.0f, 0.1f, 0.0f, {}},
        {"mode", "Mode", ParameterRow::choiceParam, 0, 1, 1, 0.0f, {"Compress", "Limit"}},
        {"mixWetDry", "Mix", ParameterRow::floatParam, 0.0f, 1.0f, 0.001f, 1.0f, {}},
        {"vuRef", "0 VU Ref", ParameterRow::choiceParam, 0, 4, 1, 0.0f, {"-18 dBFS", "-21 dBFS", "-24 dBFS", "-27 dBFS", "-30 dBFS"}},
        {"assistDepth", "ASSIST Depth", ParameterRow::choiceParam, 0, 2, 1, 1.0f, {"Mild", "Moderate", "Aggressive"}},
        {"osLive", "Oversampling (Live)", ParameterRow::choiceParam, 0, 4, 1, 2.0f, {"Off", "2x", "4x", "8x", "16x"}},
        {"osRender", "Oversampling (Render)", ParameterRow::choiceParam, 0, 7, 1, 4.0f, {"Off", "2x", "4x", "8x", "16x", "32x", "64x", "128x"}},
        {"osGlobal", "Oversampling Global", ParameterRow::boolParam, 0, 1, 1, 0.0f, {}},
        {"helpTooltips", "Tooltips", ParameterRow::boolParam, 0, 1, 1, 0.0f, {}},
    };
    return table;
}
} // namespace

TEST (ParameterSet, ElevenInTableOrderWithNamesRangesAndDefaults)
{
    OptoProcessor processor;
    const auto& params = processor.getParameters();
    const auto& table = parameterTable();
    // An ASSERT, because the loop indexes `params` by table position and would read past the end
    // on a shorter list.
    ASSERT_EQ (params.size(), static_cast<int> (table.size()));
    // The parameters sit directly in the tree, with no groups around them.
    EXPECT_TRUE (processor.getParameterTree().getSubgroups (false).isEmpty());

    for (size_t index = 0; index < table.size(); ++index)
    {
        const auto& row = table[index];
        SCOPED_TRACE (row.id);
        // A failed cast gives null, and the ASSERT below then stops this row only.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[static_cast<int> (index)]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), row.id);
        // Version hint 0 on every parameter.
        EXPECT_EQ (withId->getVersionHint(), 0);
        // A 100-character limit is long enough that no name here is shortened.
        EXPECT_EQ (withId->getName (100), row.name);
        EXPECT_EQ (withId->getLabel(), "");
        // Looking the id up through `apvts` must give back the very same object, not a copy.
        EXPECT_EQ (processor.apvts.getParameter (row.id), withId);
        EXPECT_FLOAT_EQ (plainValue (processor, row.id), row.defaultValue);

        switch (row.kind)
        {
            case ParameterRow::floatParam:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (withId);
                ASSERT_NE (p, nullptr);
                // The float range must match exactly, including a skew of 1 (linear) with no
                // symmetric skew.
                EXPECT_FLOAT_EQ (p->range.start, row.min);
                EXPECT_FLOAT_EQ (p->range.end, row.max);
                EXPECT_FLOAT_EQ (p->range.interval, row.step);
                EXPECT_FLOAT_EQ (p->range.skew, 1.0f);
                EXPECT_FALSE (p->range.symmetricSkew);
                EXPECT_FLOAT_EQ (p->get(), row.defaultValue);
                break;
            }
            case ParameterRow::choiceParam:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (withId);
                ASSERT_NE (p, nullptr);
                // An ASSERT on the count first, so the loop never reads past the table's choices.
                ASSERT_EQ (p->choices.size(), static_cast<int> (row.choices.size()));
                for (int i = 0; i < p->choices.size(); ++i)
                    EXPECT_EQ (p->choices[i].toStdString(), row.choices[static_cast<size_t> (i)]);
                // The default index is the table's plain default, such as 2 for "4x" on `osLive`.
                EXPECT_EQ (p->getIndex(), static_cast<int> (row.defaultValue));
                break;
            }
            case ParameterRow::boolParam:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (withId);
                ASSERT_NE (p, nullptr);
                // Every switch in the table defaults to off.
                EXPECT_FALSE (p->get());
                break;
            }
        }
    }
}

// Float text carries as many decimals as the parameter's step: 0.1 gives "12.3" and 0.001 gives
// "0.500". Choices show their choice text, and switches show "On" or "Off".
TEST (ParameterSet, DisplayTextFollowsTheFrameworkDefaults)
{
    OptoProcessor processor;
    setPlain (processor, "inputGain", 12.3f);
    setPlain (processor, "mixWetDry", 0.5f);
    setPlain (processor, "osRender", 7.0f);
    setPlain (processor, "osGlobal", 1.0f);

    const struct
    {
        const char* id;
        juce::String text;
    } expected[] = {
        {"inputGain", "12.3"},
        {"mixWetDry", "0.500"},
        {"osRender", "128x"},
        {"osGlobal", "On"},
        {"helpTooltips", "Off"},
        {"mode", "Compress"},
    };

    for (const auto& row : expected)
    {
        auto* p = processor.apvts.getParameter (row.id);
        EXPECT_EQ (p->getCurrentValueAsText(), row.text) << row.id;
    }
}

// Typed values are rounded to the 0.1 dB step and clamped to ±24 dB. For example, -7.06 becomes
// -7.1, and 30 or -99 hit the ends.
TEST (ParameterSet, FloatValuesSnapToTheirStepAndClampToTheRange)
{
    OptoProcessor processor;
    auto* inputGain = processor.apvts.getParameter ("inputGain");

    // Plain value in, stored plain value out; reference: the 0.1 dB step and the +-24 dB ends.
    const struct
    {
        float typed;
        float stored;
    } rows[] = {{12.34f, 12.3f}, {-7.06f, -7.1f}, {30.0f, 24.0f}, {-99.0f, -24.0f}, {24.0f, 24.0f}};

    for (const auto& row : rows)
    {
        setPlain (processor, "inputGain", row.typed);
        EXPECT_NEAR (plainValue (processor, "inputGain"), row.stored, 1.0e-5f) << row.typed;

        // The same value typed as text into a host's field.
        inputGain->setValueNotifyingHost (inputGain->getValueForText (juce::String (row.typed)));
        EXPECT_NEAR (plainValue (processor, "inputGain"), row.stored, 1.0e-5f) << "text " << row.typed;
    }

    // The 0.001 step rounds 0.12345 down to 0.123.
    setPlain (processor, "mixWetDry", 0.12345f);
    EXPECT_NEAR (plainValue (processor, "mixWetDry"), 0.123f, 1.0e-6f);
}

// One table gives the 0 VU reference's levels, its menu texts and the page's values.
TEST (ParameterSet, ZeroVuReferenceLevelsFollowTheChoices)
{
    // Each index maps to a level 3 dB below the one before, starting at -18 dB, and that level
    // maps back to the same index.
    const struct
    {
        int index, levelDb;
        const char* text;
    } rows[] = {{0, -18, "-18 dBFS"}, {1, -21, "-21 dBFS"}, {2, -24, "-24 dBFS"}, {3, -27, "-27 dBFS"}, {4, -30, "-30 dBFS"}};

    // An ASSERT, because the loop indexes the choices by row index.
    ASSERT_EQ (tb::vuRefChoices().size(), 5);
    for (const auto& row : rows)
    {
        EXPECT_EQ (tb::vuRefChoices()[row.index], row.text);
        EXPECT_EQ (tb::vuRefDbAt (row.index), row.levelDb);
        EXPECT_EQ (tb::vuRefIndexOf (row.levelDb), row.index);
    }
    // An index outside 0..4 gives a level of 0.
    for (const int outside : {-1, 5, 1000})
        EXPECT_EQ (tb::vuRefDbAt (outside), 0) << outside;
    // A level that is not one of the five gives index -1, including 0 dB and levels just outside
    // the list.
    for (const int level : {0, -20, 18, -31})
        EXPECT_EQ (tb::vuRefIndexOf (level), -1) << level;
}

// One stereo input and one stereo output, both enabled, with no MIDI, no tail, an editor and
// single precision only.
TEST (ProcessorShell, IdentityTowardsTheHost)
{
    OptoProcessor processor;
    EXPECT_EQ (processor.getName(), "VARELLO");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

// The single program has an empty name. Selecting it or renaming it changes neither the program
// nor the parameter values.
TEST (ProcessorShell, OneUnnamedProgramThatNeverChanges)
{
    OptoProcessor processor;
    setPlain (processor, "inputGain", 3.0f);

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    processor.setCurrentProgram (0);
    processor.changeProgramName (0, "Renamed");

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_FLOAT_EQ (plainValue (processor, "inputGain"), 3.0f);
}

// Only mono-to-mono and stereo-to-stereo are accepted. Mismatched pairs, multichannel sets and
// disabled buses are refused.
TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        const char* label;
        Set in, out;
        bool accepted;
    } rows[] = {
        {"mono/mono", Set::mono(), Set::mono(), true},
        {"stereo/stereo", Set::stereo(), Set::stereo(), true},
        {"mono/stereo", Set::mono(), Set::stereo(), false},
        {"stereo/mono", Set::stereo(), Set::mono(), false},
        {"5.1/5.1", Set::create5point1(), Set::create5point1(), false},
        {"quad/quad", Set::quadraphonic(), Set::quadraphonic(), false},
        {"LCR/LCR", Set::createLCR(), Set::createLCR(), false},
        {"disabled in", Set::disabled(), Set::stereo(), false},
        {"disabled out", Set::stereo(), Set::disabled(), false},
        {"both disabled", Set::disabled(), Set::disabled(), false},
    };

    // One processor answers every row.
    OptoProcessor processor;

    for (const auto& row : rows)
    {
        // One input and one output bus, as the processor declares.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), row.accepted) << row.label;
    }
}

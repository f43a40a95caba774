// What a host shows of the parameters after it restores a state and after the plug-in's own
// editor changes one, checked against the plug-in's own values: those in the block it saves.
// JUCE's LV2 and VST3 hosting load the built bundles, as in HostTests.cpp.
#include "HostedBundles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <iostream>
#include <map>
#include <optional>

namespace
{
using namespace tb::hosting;

// The plug-in's saved block: this magic, a 32-bit length, the XML text of its parameters.
constexpr juce::uint32 kBlockMagic = 0x21324356;

// One parameter as the host lists it, with two values of its own, normalised and plain, that
// differ from its default and from each other.
struct Row
{
    const char* id;
    const char* hostName;
    float normalised;
    double plain;
    float otherNormalised;
};

// Reference: the ranges of the parameter table (gains -24..24 dB, peak reduction 0..100, mix
// 0..1, choices by index over their count, switches 0 or 1).
const std::vector<Row> rows{
    {"inputGain", "Input Gain", 0.625f, 6.0, 0.25f},
    {"peakReduction", "Peak Reduction", 0.55f, 55.0, 0.9f},
    {"outputGain", "Output Gain", 0.34375f, -7.5, 0.75f},
    {"mode", "Mode", 1.0f, 1.0, 0.0f},
    {"mixWetDry", "Mix", 0.35f, 0.35, 0.8f},
    {"vuRef", "0 VU Ref", 0.75f, 3.0, 0.25f},
    {"assistDepth", "ASSIST Depth", 1.0f, 2.0, 0.0f},
    {"osLive", "Oversampling (Live)", 0.25f, 1.0, 1.0f},
    {"osRender", "Oversampling (Render)", 6.0f / 7.0f, 6.0, 1.0f / 7.0f},
    {"osGlobal", "Oversampling Global", 1.0f, 1.0, 0.0f},
    {"helpTooltips", "Tooltips", 1.0f, 1.0, 0.0f},
};

// The plug-in's own block inside a host's state: LV2 keeps it as the text of the state's string
// property, JUCE's VST3 host as the component's state in its XML.
juce::MemoryBlock pluginBlockIn (const FormatUnderTest& bundle, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;

    if (isLv2 (bundle))
    {
        const auto text = hostState.toString();
        const auto afterKey = text.fromFirstOccurrenceOf (":StateString>", false, false);
        block.fromBase64Encoding (afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    }
    else if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    }

    return block;
}

// Parameter ID to plain value, from the plug-in's block; empty when there is none.
std::map<juce::String, double> ownValuesIn (const FormatUnderTest& bundle, const juce::MemoryBlock& hostState)
{
    const auto block = pluginBlockIn (bundle, hostState);
    const auto* bytes = static_cast<const char*> (block.getData());
    std::map<juce::String, double> values;

    for (size_t offset = 0; offset + 8 < block.getSize(); ++offset)
    {
        if (juce::ByteOrder::littleEndianInt (bytes + offset) != kBlockMagic)
            continue;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (bytes + offset, (int) (block.getSize() - offset)))
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");

        break;
    }

    return values;
}

// An LV2 state with the plug-in's block holding `values`, and port values for the parameters
// only as `ports` gives them (symbol, value): none at all is what the bundle saved before its
// parameters were control ports.
juce::String lv2State (const std::vector<Row>& values, const std::vector<std::pair<const char*, float>>& ports)
{
    juce::XmlElement params ("PARAMS");

    for (const auto& row : values)
    {
        auto* param = params.createNewChildElement ("PARAM");
        param->setAttribute ("id", row.id);
        param->setAttribute ("value", row.plain);
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (params, block);

    juce::String text;
    text << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
         << "<urn:tambrell:varello/savedState>\n"
         << "\ta pset:Preset ;\n"
         << "\tlv2:appliesTo <urn:tambrell:varello> ;\n"
         << "\tlv2:port [ lv2:symbol \"enabled\" ; pset:value 1.0 ] ,\n"
         << "\t\t[ lv2:symbol \"freeWheeling\" ; pset:value 0.0 ]";

    for (const auto& [symbol, value] : ports)
        text << " ,\n\t\t[ lv2:symbol \"" << symbol << "\" ; pset:value " << juce::String (value, 1) << " ]";

    text << " ;\n"
         << "\tstate:state [ <urn:tambrell:varello:StateString> \"" << block.toBase64Encoding() << "\" ] .\n";
    return text;
}

class HostView : public ::testing::TestWithParam<FormatUnderTest>
{
protected:
    void SetUp() override
    {
        format = makeFormat (GetParam());
        juce::OwnedArray<juce::PluginDescription> descriptions;
        instance = loadPlugin (*format, GetParam(), descriptions);
        ASSERT_NE (instance, nullptr);

        instance->setRateAndBufferSizeDetails (kRate, kBlock);
        instance->prepareToPlay (kRate, kBlock);
        runOneBlock();
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    juce::AudioProcessorParameter& hostParameter (const Row& row) const
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName (100) == row.hostName)
                return *parameter;

        ADD_FAILURE() << "the host lists no parameter " << row.hostName;
        static juce::AudioParameterFloat none ("none", "none", 0.0f, 1.0f, 0.0f);
        return none;
    }

    void runOneBlock() { runSilentBlock (*instance); }

    juce::MemoryBlock hostState() const
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }

    std::map<juce::String, double> ownValues() const { return ownValuesIn (GetParam(), hostState()); }

    // The host at work for `milliseconds`: its message loop (which drives the plug-in's editor)
    // and its audio, in turns.
    void playFor (int milliseconds)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
             juce::Time::getMillisecondCounter() < end;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            runOneBlock();
        }
    }

    // Every row's host value against `normalised` of that row.
    void expectHostValues (float Row::*normalised, const char* when) const
    {
        for (const auto& row : rows)
            EXPECT_NEAR (hostParameter (row).getValue(), row.*normalised, 1e-4f) << row.hostName << ", " << when;
    }

    void expectOwnValues (const std::map<juce::String, double>& own, const char* when) const
    {
        ASSERT_EQ (own.size(), rows.size()) << "the plug-in's block in the host's state, " << when;

        for (const auto& row : rows)
            EXPECT_NEAR (own.at (row.id), row.plain, 1e-6) << row.id << ", " << when;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// The pointer steps of a user on the X display, through xdotool; false when it could not run.
bool runXdotool (const juce::StringArray& steps)
{
    juce::ChildProcess tool;
    juce::StringArray command{"xdotool"};
    command.addArray (steps);
    return tool.start (command, 0) && tool.waitForProcessToFinish (10000) && tool.getExitCode() == 0;
}

bool haveDisplayAndPointerTool()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
        && runXdotool ({"getmouselocation"});
}

// A host's X error handler: an error in a request about a window that has just gone (or asks
// after an atom a display without a window manager lacks) is reported, not fatal, as in a JUCE
// application; Xlib's own handler would end this program.
int reportXError (Display*, XErrorEvent* error)
{
    std::cerr << "X error " << (int) error->error_code << " (request " << (int) error->request_code << ")\n";
    return 0;
}

std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioProcessor& processor)
{
    XSetErrorHandler (reportXError);
    return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
}

// The host's window with the plug-in's editor in it, at the top-left corner of the screen.
class EditorWindow
{
public:
    explicit EditorWindow (juce::AudioProcessor& processor)
        : editor (openEditor (processor))
    {
        if (editor == nullptr)
            return;

        window.setOpaque (true);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
    }

    // As a host closes an editor: the editor goes first, then the window that held it.
    ~EditorWindow()
    {
        editor.reset();
        window.removeFromDesktop();
    }

    bool isOpen() const { return editor != nullptr; }

    // Presses the pointer at `from` (page coordinates) and lets it go 60 px higher, as a user
    // turns a knob up.
    bool dragUp (juce::Point<int> from) const
    {
        const auto start = editor->getScreenPosition() + from;
        const auto x = juce::String (start.x);
        juce::StringArray steps{"mousemove", "--sync", x, juce::String (start.y), "mousedown", "1"};

        for (const auto dy : {30, 60})
            steps.addArray ({"mousemove", "--sync", x, juce::String (start.y - dy)});

        steps.addArray ({"mouseup", "1"});
        return runXdotool (steps);
    }

private:
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_P (HostView, EveryParameterReadsBackAfterARestore)
{
    for (const auto& row : rows)
        hostParameter (row).setValueNotifyingHost (row.normalised);

    runOneBlock();
    const auto saved = hostState();
    expectOwnValues (ownValuesIn (GetParam(), saved), "after the host set every parameter");

    // The plug-in takes other values; then the host sets values it has not yet delivered when
    // the restore comes, as a validator does.
    for (const auto& row : rows)
        hostParameter (row).setValueNotifyingHost (row.otherNormalised);

    runOneBlock();

    for (const auto& row : rows)
        hostParameter (row).setValue (1.0f - row.otherNormalised);

    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    expectHostValues (&Row::normalised, "right after the restore");

    // Values the host had not delivered before the restore must not reach the plug-in after it.
    runOneBlock();
    runOneBlock();
    expectHostValues (&Row::normalised, "after two blocks");
    expectOwnValues (ownValues(), "after the restore and two blocks");
}

TEST_P (HostView, HostFollowsAKnobTurnedInTheEditor)
{
    if (! haveDisplayAndPointerTool())
        GTEST_SKIP() << "needs an X display and xdotool (Debian package xdotool)";

    const auto& inputGain = rows.front();
    ASSERT_STREQ (inputGain.id, "inputGain");
    auto& hostGain = hostParameter (inputGain);
    ASSERT_NEAR (hostGain.getValue(), 0.5f, 1e-6f) << "0 dB, the default";

    EditorWindow window (*instance);
    ASSERT_TRUE (window.isOpen());

    // The INPUT GAIN knob's centre on the 1024 x 512 page: left column, 128 px knob at y 224.
    const juce::Point<int> knob{192, 288};

    // A page still loading or under its splash takes no drag: try again until it turns. The
    // limit only ends a page that never does.
    double ownDb = 0.0;

    for (int attempt = 0; attempt < 30 && ownDb <= 0.0; ++attempt)
    {
        playFor (1000);
        ASSERT_TRUE (window.dragUp (knob)) << "xdotool failed";
        playFor (500);
        ownDb = ownValues()["inputGain"];
    }

    ASSERT_GT (ownDb, 0.0) << "the page never turned INPUT GAIN up";

    // The host follows the editor within a few blocks, and stays with it while it plays on.
    const auto expected = (float) ((ownDb + 24.0) / 48.0);

    for (int attempt = 0; attempt < 50 && std::abs (hostGain.getValue() - expected) > 1e-4f; ++attempt)
        playFor (100);

    EXPECT_NEAR (hostGain.getValue(), expected, 1e-4f) << "the plug-in is at " << ownDb << " dB";

    playFor (500);
    EXPECT_NEAR (hostGain.getValue(), expected, 1e-4f) << "after more blocks";
    EXPECT_DOUBLE_EQ (ownValues()["inputGain"], ownDb) << "the host's value dragged the plug-in's";
}

// What a host saves of a value it has set but not yet run. JUCE's VST3 host hands the value to
// the plug-in at once; JUCE's LV2 host keeps it until its next run and saves its ports, so the
// value is not in that state. A validator that sets values, runs nothing and then saves and
// restores sees this as a value "not restored", with any LV2 plug-in whose parameters are ports.
TEST_P (HostView, WhatTheHostSavesOfAValueItHasNotRun)
{
    auto& gain = hostParameter (rows.front());
    ASSERT_NEAR (gain.getValue(), 0.5f, 1e-6f) << "0 dB, the default";

    gain.setValue (0.75f);
    const auto saved = hostState();
    gain.setValue (0.25f);
    instance->setStateInformation (saved.getData(), (int) saved.getSize());

    const auto expected = isLv2 (GetParam()) ? 0.5f : 0.75f;
    EXPECT_NEAR (gain.getValue(), expected, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          HostView,
                          ::testing::Values (FormatUnderTest{"VST3", VARELLO_VST3_BUNDLE},
                                             FormatUnderTest{"LV2", VARELLO_LV2_BUNDLE}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

// LV2 only: states whose port values do not match the plug-in's block. The block must win, run
// after run, whatever the host's ports held before.
class Lv2HostView : public HostView
{
};

TEST_P (Lv2HostView, TheBlockWinsOverPortValuesThatDisagree)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, float>> ports;
    };

    const std::vector<Case> cases{
        {"saved before the parameters were ports: no port values for them", {}},
        {"saved by a host whose ports never showed the block's values: the defaults",
         {{"inputGain", 0.0f}, {"peakReduction", 30.0f}, {"mode", 0.0f}, {"mixWetDry", 1.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The host's ports hold values of their own before the restore.
        for (const auto& row : rows)
            hostParameter (row).setValueNotifyingHost (row.otherNormalised);

        runOneBlock();
        runOneBlock();

        const auto text = lv2State (rows, c.ports);
        instance->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

        for (int i = 0; i < 4; ++i)
            runOneBlock();

        expectOwnValues (ownValues(), "after the restore and four blocks");
    }
}

TEST_P (Lv2HostView, AStateWithoutParameterPortsReachesTheHostOnceTheEditorOpens)
{
    if (! haveDisplayAndPointerTool())
        GTEST_SKIP() << "needs an X display";

    const auto text = lv2State (rows, {});
    instance->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    runOneBlock();

    // The editor's side of the plug-in tells the host what the restore changed.
    EditorWindow window (*instance);
    ASSERT_TRUE (window.isOpen());

    const auto hostHasAll = [this]
    {
        for (const auto& row : rows)
            if (std::abs (hostParameter (row).getValue() - row.normalised) > 1e-4f)
                return false;

        return true;
    };

    for (int attempt = 0; attempt < 50 && ! hostHasAll(); ++attempt)
        playFor (100);

    expectHostValues (&Row::normalised, "with the editor open");
    expectOwnValues (ownValues(), "with the editor open");
}

// Port values and a restored block, in the orders a host gives them. After a restore the ports
// are taken as the host's at the first run without being applied: a port the host did not restore
// (a state saved before the parameters were ports) looks no different there from a port the host
// holds on purpose, and only the block is sure to be the user's. A port the host changes after
// that run is its change and applies. A port the host holds at a constant (automation) is told the
// block's value by the open editor and then written back by the host, which applies it.
TEST_P (Lv2HostView, PortsAndARestoreInEveryOrder)
{
    const auto& gain = rows.front(); // INPUT GAIN: the block says +6 dB
    ASSERT_STREQ (gain.id, "inputGain");
    constexpr float before = 0.25f; // -12 dB, the host's value before the restore

    struct Case
    {
        const char* what;
        std::optional<float> after; // the host's value after the first run that follows the restore
        bool editorOpen;
        double expectedDb;
    };

    const std::vector<Case> cases{
        {"ports then restore", std::nullopt, false, gain.plain},
        {"restore then ports", 0.375f, false, -6.0},
        {"restore under a constant automation value, editor open", before, true, -12.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.editorOpen && ! haveDisplayAndPointerTool())
        {
            std::cout << "[ skipped  ] " << c.what << ": needs an X display\n";
            continue;
        }

        auto& hostGain = hostParameter (gain);
        hostGain.setValueNotifyingHost (before);
        runOneBlock();
        runOneBlock();

        const auto text = lv2State (rows, {});
        instance->setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        runOneBlock();
        EXPECT_DOUBLE_EQ (ownValues()["inputGain"], gain.plain) << "the first run keeps the block";

        std::unique_ptr<EditorWindow> window;
        if (c.editorOpen)
            window = std::make_unique<EditorWindow> (*instance);

        // Forty blocks; with the editor, until the plug-in has what is expected (its UI and the
        // host take turns on the message loop), within a bound only a broken path reaches.
        for (int i = 0; i < (window != nullptr ? 400 : 40); ++i)
        {
            if (c.after)
                hostGain.setValueNotifyingHost (*c.after);
            if (window == nullptr)
            {
                runOneBlock();
                continue;
            }
            playFor (25);
            if (i >= 40 && ownValues()["inputGain"] == c.expectedDb)
                break;
        }

        EXPECT_DOUBLE_EQ (ownValues()["inputGain"], c.expectedDb);
        // Without an editor the host learns nothing of the restored block (an LV2 plug-in cannot
        // write its input ports); AStateWithoutParameterPortsReachesTheHostOnceTheEditorOpens.
        if (c.after)
        {
            EXPECT_NEAR (hostGain.getValue(), (float) ((c.expectedDb + 24.0) / 48.0), 1e-4f) << "the host shows what the plug-in uses";
        }
        window.reset();
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          Lv2HostView,
                          ::testing::Values (FormatUnderTest{"LV2", VARELLO_LV2_BUNDLE}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

// "tbparam" events built from the fuzz bytes (or read as JSON, as the page sends them), emitted through the stand-in web view into a real
// WebUiEditor, as the page's listener delivers them. After every event: each parameter is in its
// range, and only the effects the event's key allows have happened:
//   - a parameter key changes its own parameter only;
//   - "os.global" changes osGlobal, and when it switches GLOBAL on, osLive and osRender may take
//     the shared pair's stages;
//   - "os.live" and "os.render" change their parameter, and publish (the shared pair, the link's
//     generation and the user's store) exactly when GLOBAL is on;
//   - "assist.run" starts a run and "assist.cancel" stops it; nothing else touches the run;
//   - "help.manual" opens nothing: with no manual on the machine it only writes its line;
//   - no event starts a process.
#include "FuzzEnvironment.h"
#include "ParameterChecks.h"
#include "VarBuilder.h"

#include "../editor/FakePageView.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "editor/Manual.h"
#include "editor/PageEvents.h"
#include "editor/WebUiEditor.h"
#include "oversampling/FileSharedStore.h"
#include "oversampling/OsGlobalLink.h"
#include "oversampling/OsRack.h"

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>


namespace
{
constexpr int kMaxEventsPerInput = 24;

struct Session
{
    OptoProcessor processor;
    FakeViews views;
    std::unique_ptr<WebUiEditor> editor;
};

Session* session = nullptr;

juce::File storeFile()
{
    return tb::FileSharedStore (tb::FileSharedStore::defaultFolder()).storeFile();
}

struct Snapshot
{
    std::map<std::string, float> values; // normalised, by parameter ID
    int live = 0, render = 0, generation = 0;
    std::string store;
    int runState = 0;
    bool capturing = false;
    double startMs = 0.0;

    static Snapshot take (OptoProcessor& processor)
    {
        Snapshot s;
        for (auto* parameter : processor.getParameters())
            s.values[dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID.toStdString()] = parameter->getValue();

        const auto& pair = tb::OsRack::global();
        s.live = pair.live.load();
        s.render = pair.render.load();
        s.generation = tb::OsGlobalLink::instance().generation.load();
        juce::MemoryBlock bytes;
        storeFile().loadFileAsData (bytes);
        s.store.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        s.runState = processor.assist.runState();
        s.capturing = processor.assist.recording().listening();
        s.startMs = processor.assist.startMs();
        return s;
    }

    float plain (OptoProcessor& processor, const char* id) const
    {
        return processor.apvts.getParameter (id)->convertFrom0to1 (values.at (id));
    }

    bool published (const Snapshot& before) const
    {
        return live != before.live || render != before.render || generation != before.generation || store != before.store;
    }

    bool assistTouched (const Snapshot& before) const
    {
        return runState != before.runState || capturing != before.capturing || startMs != before.startMs;
    }
};

// The parameter each plain key sets.
const std::map<juce::String, const char*> kParameterKeys = {
    {"input.gain", tb::ParamIds::inputGain},   {"peak.reduction", tb::ParamIds::peakReduction},
    {"output.gain", tb::ParamIds::outputGain}, {"mix.wetdry", tb::ParamIds::mixWetDry},
    {"mode.limit", tb::ParamIds::mode},        {"help.tooltips", tb::ParamIds::helpTooltips},
    {"vu.ref", tb::ParamIds::vuRef},           {"assist.intensity", tb::ParamIds::assistDepth},
    {"os.global", tb::ParamIds::osGlobal},     {"os.live", tb::ParamIds::osLive},
    {"os.render", tb::ParamIds::osRender},
};

// Children of this process, running or exited, but for the sanitizers' symbolizer, which
// libFuzzer starts to name newly covered functions.
juce::StringArray childProcesses()
{
    juce::StringArray children;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        auto pids = juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), false);
        pids.removeEmptyStrings();

        for (const auto& pid : pids)
            if (const auto name = juce::File ("/proc/" + pid + "/comm").loadFileAsString().trim(); name != "llvm-symbolizer")
                children.add (pid + " " + name);
    }
    return children;
}

void checkNoChildProcess()
{
    const auto children = childProcesses();
    FUZZ_CHECK (children.isEmpty(), "an event started a process: %s", children.joinIntoString (", ").toRawUTF8());
}

void checkPublication (const Snapshot& before, const Snapshot& after, bool isLive)
{
    FUZZ_CHECK (after.generation == before.generation + 1, "a publication raised the generation from %d to %d",
                before.generation, after.generation);
    FUZZ_CHECK (juce::isPositiveAndNotGreaterThan (after.live, 4) && juce::isPositiveAndNotGreaterThan (after.render, 7),
                "published pair (%d, %d) out of range", after.live, after.render);

    // The other stage is the shared pair's, as it was.
    if (isLive)
        FUZZ_CHECK (after.render == juce::jlimit (0, 7, before.render), "os.live published render %d, pair held %d", after.render, before.render);
    else
        FUZZ_CHECK (after.live == juce::jlimit (0, 4, before.live), "os.render published live %d, pair held %d", after.live, before.live);

    int live = -1, render = -1, serial = 0;
    FUZZ_CHECK (tb::FileSharedStore (tb::FileSharedStore::defaultFolder()).read (live, render, serial), "the store does not read back");
    FUZZ_CHECK (live == after.live && render == after.render, "store holds (%d, %d), pair (%d, %d)", live, render, after.live, after.render);
}

void checkEffects (OptoProcessor& processor, const juce::var& event, const Snapshot& before, const Snapshot& after)
{
    const auto key = tb::bridge::textOf (event.getProperty ("bind", {}));
    const auto named = kParameterKeys.find (key);
    std::set<std::string> mayChange;

    if (named != kParameterKeys.end())
        mayChange.insert (named->second);

    const bool globalOnAfter = after.plain (processor, tb::ParamIds::osGlobal) > 0.5f;

    if (key == "os.global" && globalOnAfter)
    {
        // Adoption: only towards the pair's stages.
        for (const auto& [id, stage] : {std::pair (tb::ParamIds::osLive, after.live), std::pair (tb::ParamIds::osRender, after.render)})
            if (after.values.at (id) != before.values.at (id))
                FUZZ_CHECK (static_cast<int> (after.plain (processor, id)) == stage, "os.global set %s to %g, the pair holds %d", id,
                            (double) after.plain (processor, id), stage);

        mayChange.insert (tb::ParamIds::osLive);
        mayChange.insert (tb::ParamIds::osRender);
    }

    for (const auto& [id, value] : after.values)
        FUZZ_CHECK (value == before.values.at (id) || mayChange.count (id) != 0, "\"%s\" changed %s from %g to %g",
                    key.toRawUTF8(), id.c_str(), (double) before.values.at (id), (double) value);

    const bool isOversampling = key == "os.live" || key == "os.render";
    const bool globalOnBefore = before.plain (processor, tb::ParamIds::osGlobal) > 0.5f;

    if (isOversampling && globalOnBefore)
        checkPublication (before, after, key == "os.live");
    else
        FUZZ_CHECK (! after.published (before), "\"%s\" published: pair (%d, %d) to (%d, %d), generation %d to %d",
                    key.toRawUTF8(), before.live, before.render, after.live, after.render, before.generation, after.generation);

    if (key == "assist.run")
        FUZZ_CHECK (after.runState == 1 && after.capturing, "assist.run left run state %d, capturing %d", after.runState, (int) after.capturing);
    else if (key == "assist.cancel")
        FUZZ_CHECK (after.runState == 0 && ! after.capturing, "assist.cancel left run state %d, capturing %d", after.runState, (int) after.capturing);
    else
        FUZZ_CHECK (! after.assistTouched (before), "\"%s\" touched the ASSIST run", key.toRawUTF8());

    checkNoChildProcess();
}

// Every input starts from the same place: defaults, no run, the pair's initial stages.
void resetSession (Session& s)
{
    for (auto* parameter : s.processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    s.processor.cancelAssistRun();
    tb::OsRack::global().live = 2;
    tb::OsRack::global().render = 4;
    s.views.editor->scripts.clear();
}
// JUCE's number reader (CharacterFunctions::readDoubleValue, behind JSON numbers and texts read
// as numbers) overflows an int on an exponent of ten or more digits: undefined behaviour inside
// the framework, which a page cannot bring about (its script writes at most three exponent
// digits). Events holding such an exponent, as a number or as text, are left out.
bool holdsAnOverlongExponent (std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != 'e' && text[i] != 'E')
            continue;

        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;

        size_t digits = 0;
        while (j + digits < text.size() && text[j + digits] >= '0' && text[j + digits] <= '9')
            ++digits;

        if (digits >= 10)
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tb::fuzz::setUpProcess (true);

    // The manual must not exist anywhere it is looked for, so that "help.manual" cannot hand a
    // document to the desktop while fuzzing; the missing-manual lines are not wanted either.
    const auto manual = tb::manual::locate (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
                                            juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                                            "VARELLO");
    if (manual.has_value())
    {
        std::fprintf (stderr, "a manual exists at %s: not fuzzing the editor, it would open it\n",
                      manual->getFullPathName().toRawUTF8());
        std::abort();
    }
    std::cerr.rdbuf (nullptr);

    session = new Session();
    session->processor.splashShown = true;
    session->editor = std::make_unique<ShownEditor> (session->processor, session->views.factory());
    session->editor->stopTimer();
    session->editor->setVisible (true);
    tb::OsGlobalLink::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& s = *session;
    resetSession (s);

    const auto deliver = [&s] (const juce::var& event)
    {
        if (holdsAnOverlongExponent (juce::JSON::toString (event, true).toStdString()))
            return;

        const auto before = Snapshot::take (s.processor);
        s.views.editor->emit (event);
        const auto after = Snapshot::take (s.processor);

        tb::fuzz::checkParametersInRange (s.processor.apvts);
        checkEffects (s.processor, event, before, after);
    };

    // An input that starts like JSON is what the web view hands over: one event object, or an
    // array of them, parsed by the framework as the page's messages are.
    if (size > 0 && (data[0] == '{' || data[0] == '['))
    {
        if (holdsAnOverlongExponent ({reinterpret_cast<const char*> (data), size}))
            return -1;

        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size)));
        if (const auto* events = parsed.getArray(); events != nullptr && data[0] == '[')
        {
            for (int i = 0; i < juce::jmin (events->size(), kMaxEventsPerInput); ++i)
                deliver (events->getReference (i));
        }
        else
        {
            deliver (parsed);
        }
        return 0;
    }

    FuzzedDataProvider in (data, size);
    tb::fuzz::VarBuilder build (in);

    for (int i = 0; i < kMaxEventsPerInput && in.remaining_bytes() > 0; ++i)
        deliver (build.event());

    return 0;
}

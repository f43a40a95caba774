// ASSIST end to end: the real editor in a window on an X display while the processor plays a
// swelling sine in real time. A real click on the page's ASSIST button starts a run; the page
// listens while the processor records ten seconds of the programme; the analysis's proposal
// reaches the page, the knobs glide to it, and the page's gestures leave the processor holding
// it. What the page receives is checked against an analysis of the same recording made here.
// Every wait polls the page or the processor for a condition, with a generous upper bound.

#include "Checks.h"
#include "Driver.h"
#include "EditorSession.h"
#include "ProcessTree.h"
#include "Screen.h"

#include "Parameters.h"
#include "assist/OptoAssist.h"

#include <cmath>
#include <optional>

namespace tb::e2e
{
namespace
{
    constexpr double kRunLimitSeconds = 150.0;
    // The native side answers within its 16 s time-out plus one analysis; the page itself gives
    // up after 20 s. This is only the bound for a run that never answers.
    constexpr double kResultLimitSeconds = 45.0;

    // A 1 kHz sine peaking at -10 dBFS whose amplitude swells between half and full 1.5 times a
    // second: loud against the -18 dBFS reference and moving, so the proposal takes every knob
    // well away from where it starts.
    constexpr float kProgrammePeakDb = -10.0f;
    constexpr float kSwellDepth = 0.5f;
    constexpr float kSwellHz = 1.5f;

    // The depth chosen on the page for the run, and the reduction it aims at.
    const juce::String kDepthName = "AGGRESSIVE";
    constexpr int kDepthIndex = 2;
    constexpr float kDepthTargetDb = 6.0f;

    // The proposal travels with two decimals; the three parameters keep steps of 0.1.
    constexpr double kTwoDecimals = 0.005 + 1.0e-6;
    constexpr double kParameterStep = 0.1;
    // The same decimal text read on both sides of the bridge.
    constexpr double kSameNumber = 1.0e-9;

    struct Proposal
    {
        double inputGain = 0.0;
        double peakReduction = 0.0;
        double outputGain = 0.0;

        juce::String toString() const
        {
            return "input " + juce::String (inputGain, 2) + " dB, peak reduction " + juce::String (peakReduction, 2) + ", output " + juce::String (outputGain, 2) + " dB";
        }
    };

    // The numbers of "TB.assistResult({inputGain:-6.23,peakReduction:41.20,outputGain:3.10})".
    std::optional<Proposal> parseResultScript (const juce::String& script)
    {
        const auto field = [&script] (const juce::String& name) -> std::optional<double>
        {
            const int at = script.indexOf (name + ":");

            if (at < 0)
                return std::nullopt;

            const auto text = script.substring (at + name.length() + 1).upToFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf ("}", false, false).trim();

            if (text.isEmpty() || ! text.containsOnly ("-0123456789."))
                return std::nullopt;

            return text.getDoubleValue();
        };

        const auto in = field ("inputGain");
        const auto pr = field ("peakReduction");
        const auto out = field ("outputGain");

        if (! in || ! pr || ! out)
            return std::nullopt;

        return Proposal{*in, *pr, *out};
    }

    bool near (double a, double b, double tolerance)
    {
        return std::abs (a - b) <= tolerance;
    }

    // A parameter with steps of 0.1 holding `value`: the step nearest to it (either one at a tie).
    bool heldAsStep (double held, double value)
    {
        const double steps = held / kParameterStep;
        return near (steps, std::round (steps), 1.0e-3) && near (held, value, kParameterStep * 0.5 + 1.0e-4);
    }

    // A knob text as the page writes numbers: "0", "+6.0", "−12.5" (U+2212) or "41".
    std::optional<double> shownNumber (const juce::String& text)
    {
        const auto plain = text.replace (minusSign(), "-").trim();

        if (plain.isEmpty() || ! plain.containsOnly ("+-0123456789."))
            return std::nullopt;

        return plain.getDoubleValue();
    }

    class AssistEndToEnd
    {
    public:
        int run();

    private:
        bool open();
        bool chooseDepth();
        bool settingsAreKnown();
        bool pressAssist();
        bool resultArrives();
        bool knobsGlide();
        bool pageSendsProposal();
        bool processorTakesProposal();
        bool proposalMatchesOwnAnalysis();
        bool proposalHolds();

        AssistPageState assistPage() { return readAssistPage (session.views()); }

        Checks checks;
        EditorSession session{checks, juce::File{VARELLO_SCREENSHOT_DIR}};

        AssistSettings settings;
        AssistPageState::Knobs start;
        Proposal proposal;
        double resultScriptTime = -1.0;
    };

    int AssistEndToEnd::run()
    {
        const Watchdog watchdog (kRunLimitSeconds, [this]
                                 {
                                     checks.printTally();
                                     terminateOwnChildren(); });

        if (const auto problem = screenToolsProblem(); problem.isNotEmpty())
        {
            checks.check ("the X display and its tools are there", false, problem);
            checks.printTally();
            return 1;
        }

        // Each step needs the ones before it; the first that cannot go on ends the run.
        const bool completed = open() && chooseDepth() && settingsAreKnown() && pressAssist() && resultArrives()
            && knobsGlide() && pageSendsProposal() && processorTakesProposal() && proposalMatchesOwnAnalysis()
            && proposalHolds() && session.capture ("e2e-assist-set.png", "the editor page after ASSIST");

        if (! completed)
            checks.note ("stopped after the failure above: the steps that follow need it");

        session.close();
        checks.printTally();
        return checks.failed() == 0 ? 0 : 1;
    }

    bool AssistEndToEnd::open()
    {
        const auto programme = [] (EditorHost& host)
        {
            host.setSineLevelDb (kProgrammePeakDb);
            host.setModulation (kSwellDepth, kSwellHz);
        };

        return session.open (EditorHost::Placement{}, programme) && session.reachWorkingPage()
            && checks.check ("the test can watch the page's ASSIST state and knob values", watchAssistOnPage (session.views()));
    }

    bool AssistEndToEnd::chooseDepth()
    {
        AssistPageState s = assistPage();

        const bool menuOpen = session.clickOnPage (s.depthCaret)
            && session.waitForAssistPage ([] (const AssistPageState& p)
                                          { return ! p.depthRows.empty(); },
                                          EditorSession::kReactLimitSeconds,
                                          &s);

        if (! checks.check ("a real click on the depth caret opens the depth menu", menuOpen))
            return false;

        const auto row = rowShowing (s.depthRows, kDepthName);
        return checks.check ("a real click on " + kDepthName + " selects assistDepth index " + juce::String (kDepthIndex),
                             session.clickOnPage (row) && session.waitForPlain (ParamIds::assistDepth, static_cast<float> (kDepthIndex), EditorSession::kReactLimitSeconds),
                             "assistDepth is " + juce::String (session.plain (ParamIds::assistDepth)));
    }

    bool AssistEndToEnd::settingsAreKnown()
    {
        // What the analysis will read, known here from the parameters' defaults and the depth just
        // chosen rather than read back through the plug-in's own code.
        const bool defaults = session.plain (ParamIds::inputGain) == 0.0f && session.plain (ParamIds::vuRef) == 0.0f
            && session.plain (ParamIds::mode) == 0.0f && session.plain (ParamIds::mixWetDry) == 1.0f;
        settings.inputGainDb = 0.0f;
        settings.vuRefDb = -18.0;
        settings.targetGrDb = kDepthTargetDb;
        settings.limit = false;
        settings.mix = 1.0f;

        const auto s = assistPage();
        start = s.now;
        return checks.check ("before the run: input gain 0 dB, 0 VU at -18 dBFS, Compress, mix 100 %; the page idle at 0 / 30 / 0",
                             defaults && s.answered && start.assist == "idle" && start.inputGain == 0.0 && start.peakReduction == 30.0 && start.outputGain == 0.0,
                             "page " + start.assist + " at " + juce::String (start.inputGain) + " / " + juce::String (start.peakReduction) + " / " + juce::String (start.outputGain));
    }

    bool AssistEndToEnd::pressAssist()
    {
        const auto listening = "LISTENING" + juce::String::charToString (static_cast<juce::juce_wchar> (0x2026));
        auto s = assistPage();

        if (! checks.check ("the ASSIST button is on the page", ! s.button.isEmpty()))
            return false;

        const bool pressed = session.clickOnPage (s.button)
            && session.waitForAssistPage ([&listening] (const AssistPageState& p)
                                          { return p.now.assist == "listening" && p.label == listening; },
                                          EditorSession::kReactLimitSeconds,
                                          &s);

        if (! checks.check ("a real click on ASSIST puts the page in its listening state (\"" + listening + "\")", pressed, "the page is " + s.now.assist + ", its button reads \"" + s.label + "\""))
            return false;

        bool runStarted = false;
        onMessageThread ([this, &runStarted]
                         {
                             auto& assist = session.host().processor().assist;
                             runStarted = assist.runState() == 1 && assist.recording().listening(); });
        checks.check ("the page's \"assist.run\" reached the processor: a run is listening", runStarted);

        const bool recording = waitUntil ([this]
                                          { return session.host().processor().assist.recording().written() > 0; },
                                          EditorSession::kReactLimitSeconds);
        checks.check ("the processor records the programme while the page listens", recording);

        session.capture ("e2e-assist-listening.png", "the editor page listening");
        return runStarted && recording;
    }

    bool AssistEndToEnd::resultArrives()
    {
        const auto log = session.views().editorLog();
        const auto sent = [&log] (const char* call)
        {
            for (const auto& script : log->details (ViewLog::Kind::otherScript))
                if (script.contains (call))
                    return script;

            return juce::String();
        };

        // The editor tells the page the run goes on when the analysis starts; the answer is the
        // result, or the idle script of a failure.
        const double listeningSeenAt = nowSeconds();
        const bool answered = waitUntil ([&sent]
                                         { return sent ("TB.assistResult(").isNotEmpty() || sent ("TB.setAssist('idle')").isNotEmpty(); },
                                         kResultLimitSeconds);
        const auto script = sent ("TB.assistResult(");

        if (! checks.check ("the editor sends the page the run's result", answered && script.isNotEmpty(), answered ? "it sent " + sent ("TB.setAssist('idle')") + " (the reason is on the standard error stream)" : "nothing within " + juce::String (kResultLimitSeconds, 0) + " s"))
            return false;

        checks.check ("the page was told the run goes on when the analysis started", sent ("TB.setAssist('listening')").isNotEmpty());

        resultScriptTime = log->firstTimeWith (ViewLog::Kind::otherScript, "TB.assistResult(");
        checks.note ("the result came " + juce::String (resultScriptTime - listeningSeenAt, 1) + " s after the page was seen listening: " + script);

        const auto parsed = parseResultScript (script);

        if (! checks.check ("the result carries three numbers", parsed.has_value(), script))
            return false;

        proposal = *parsed;
        return checks.check ("the proposal takes the knobs away from where they were (" + proposal.toString() + ")",
                             ! near (proposal.inputGain, start.inputGain, 0.5) && ! near (proposal.peakReduction, start.peakReduction, 0.5)
                                 && ! near (proposal.outputGain, start.outputGain, 0.5));
    }

    bool AssistEndToEnd::knobsGlide()
    {
        AssistPageState s;
        const bool set = session.waitForAssistPage ([] (const AssistPageState& p)
                                                    { return p.now.assist == "set"; },
                                                    EditorSession::kReactLimitSeconds,
                                                    &s);
        const auto tick = juce::String::charToString (static_cast<juce::juce_wchar> (0x2713));

        if (! checks.check ("the page lands in its \"set\" state, its button reading \"ASSIST " + tick + "\"", set && s.label == "ASSIST " + tick, "the page is " + s.now.assist + ", its button reads \"" + s.label + "\""))
            return false;

        checks.check ("the page's knobs hold the proposal exactly",
                      near (s.now.inputGain, proposal.inputGain, kSameNumber) && near (s.now.peakReduction, proposal.peakReduction, kSameNumber)
                          && near (s.now.outputGain, proposal.outputGain, kSameNumber),
                      juce::String (s.now.inputGain) + " / " + juce::String (s.now.peakReduction) + " / " + juce::String (s.now.outputGain));

        // The page's own record of every change: while still listening the knobs pass through
        // values between where they started and the proposal, each moving one way only.
        struct Knob
        {
            const char* name;
            double AssistPageState::Knobs::*value;
            double target;
        };

        bool glided = true;
        juce::StringArray detail;

        for (const auto& knob : {Knob{"input gain", &AssistPageState::Knobs::inputGain, proposal.inputGain},
                                 Knob{"peak reduction", &AssistPageState::Knobs::peakReduction, proposal.peakReduction},
                                 Knob{"output gain", &AssistPageState::Knobs::outputGain, proposal.outputGain}})
        {
            const double from = start.*knob.value;
            const double direction = knob.target > from ? 1.0 : -1.0;
            double previous = from;
            int between = 0;
            bool oneWay = true;

            for (const auto& change : s.changes)
            {
                if (change.assist != "listening")
                    continue;

                const double v = change.*knob.value;
                oneWay = oneWay && (v - previous) * direction >= 0.0;
                between += (v - from) * direction > 1.0e-6 && (knob.target - v) * direction > 1.0e-6 ? 1 : 0;
                previous = v;
            }

            glided = glided && between >= 2 && oneWay;
            detail.add (juce::String (knob.name) + ": " + juce::String (between) + " values on the way" + (oneWay ? "" : ", not one way"));
        }

        checks.note ("the page recorded " + juce::String (static_cast<int> (s.changes.size())) + " changes; " + detail.joinIntoString ("; "));
        return checks.check ("the knobs glide to the proposal: each passes through values on the way while the page still listens, moving one way", glided, detail.joinIntoString ("; "));
    }

    bool AssistEndToEnd::pageSendsProposal()
    {
        // The page's gestures after the result: the three settings, in order, as the log of the
        // web view's events has them.
        const auto log = session.views().editorLog();
        std::vector<std::pair<juce::String, double>> sent;
        const juce::StringArray knobs{"input.gain", "peak.reduction", "output.gain"};

        waitUntil ([&]
                   {
                       sent.clear();
                       const auto events = log->details (ViewLog::Kind::event);
                       for (const auto& text : events)
                       {
                           const auto payload = juce::JSON::parse (text);
                           if (knobs.contains (payload["bind"].toString()))
                               sent.emplace_back (payload["bind"].toString(), static_cast<double> (payload["value"]));
                       }
                       return sent.size() >= 3; },
                   EditorSession::kReactLimitSeconds);

        juce::StringArray shown;
        for (const auto& [bind, value] : sent)
            shown.add (bind + " " + juce::String (value, 2));

        const bool inOrder = sent.size() == 3 && sent[0].first == knobs[0] && sent[1].first == knobs[1] && sent[2].first == knobs[2];
        return checks.check ("the page sends input.gain, peak.reduction and output.gain once each, with the proposal",
                             inOrder && near (sent[0].second, proposal.inputGain, kTwoDecimals) && near (sent[1].second, proposal.peakReduction, kTwoDecimals)
                                 && near (sent[2].second, proposal.outputGain, kTwoDecimals),
                             "sent: " + shown.joinIntoString (", "));
    }

    bool AssistEndToEnd::processorTakesProposal()
    {
        const auto holds = [this]
        {
            return heldAsStep (session.plain (ParamIds::inputGain), proposal.inputGain)
                && heldAsStep (session.plain (ParamIds::peakReduction), proposal.peakReduction)
                && heldAsStep (session.plain (ParamIds::outputGain), proposal.outputGain);
        };

        return checks.check ("the processor's inputGain, peakReduction and outputGain take the page's values (on their 0.1 steps)",
                             waitUntil (holds, EditorSession::kReactLimitSeconds),
                             "inputGain " + juce::String (session.plain (ParamIds::inputGain)) + ", peakReduction " + juce::String (session.plain (ParamIds::peakReduction))
                                 + ", outputGain " + juce::String (session.plain (ParamIds::outputGain)));
    }

    bool AssistEndToEnd::proposalMatchesOwnAnalysis()
    {
        // The recording stays in the processor after the run. The run analysed what it had when
        // a tick found it complete; a few more blocks may have arrived before it stopped
        // recording, so every length from the first complete one up to the end is a candidate.
        bool over = false;
        int recorded = 0;
        int target = 0;
        AssistEngine::Recording recording;

        onMessageThread ([this, &over, &recorded, &target, &recording]
                         {
                             auto& assist = session.host().processor().assist;
                             over = assist.runState() == 0 && ! assist.recording().listening();
                             recorded = assist.recording().written();
                             target = static_cast<int> (assist.lengthSeconds() * assist.recording().sampleRate());
                             recording = assist.recording().snapshot (recorded); });

        if (! checks.check ("the run is over and the recording stopped", over))
            return false;

        checks.note (juce::String (recorded) + " samples recorded, " + juce::String (target) + " asked for");

        if (! checks.check ("the run recorded its full length (" + juce::String (target) + " samples)", recorded >= target && static_cast<int> (recording.means.size()) == recorded, juce::String (recorded) + " recorded"))
            return false;

        bool matched = false;
        juce::StringArray tried;

        for (int n = recorded; n >= target && ! matched; n -= EditorHost::kBlock)
        {
            AssistEngine::Capture capture = recording.capture();
            capture.count = n;
            const auto result = OptoAssist::analyse (capture, settings);
            const Proposal own{result.inputGainDb, result.peakReduction, result.outputGainDb};
            tried.add (juce::String (n) + " samples: " + own.toString());

            matched = result.status == 0 && near (own.inputGain, proposal.inputGain, kTwoDecimals)
                && near (own.peakReduction, proposal.peakReduction, kTwoDecimals) && near (own.outputGain, proposal.outputGain, kTwoDecimals);
        }

        checks.note ("own analysis of the recording at " + kDepthName + ": " + tried.joinIntoString ("; "));
        return checks.check ("the proposal is what the analysis makes of the same recording, to 0.01", matched, "the page got " + proposal.toString());
    }

    bool AssistEndToEnd::proposalHolds()
    {
        // A second of editor ticks later (meter pushes, ASSIST polls, link adoptions), nothing
        // has moved: not the processor, not the page.
        const Proposal before{session.plain (ParamIds::inputGain), session.plain (ParamIds::peakReduction), session.plain (ParamIds::outputGain)};

        if (! checks.check ("the editor keeps ticking", session.waitForEditorTicks (30, EditorSession::kPageLimitSeconds)))
            return false;

        const Proposal after{session.plain (ParamIds::inputGain), session.plain (ParamIds::peakReduction), session.plain (ParamIds::outputGain)};
        const bool processorHolds = checks.check ("30 editor ticks later the processor still holds the proposal",
                                                  after.inputGain == before.inputGain && after.peakReduction == before.peakReduction && after.outputGain == before.outputGain
                                                      && heldAsStep (after.inputGain, proposal.inputGain) && heldAsStep (after.peakReduction, proposal.peakReduction)
                                                      && heldAsStep (after.outputGain, proposal.outputGain),
                                                  after.toString());

        const auto s = assistPage();
        const bool pageHolds = checks.check ("and the page still shows it, \"set\" and not stale",
                                             s.answered && s.now.assist == "set" && ! s.stale && near (s.now.inputGain, proposal.inputGain, kSameNumber)
                                                 && near (s.now.peakReduction, proposal.peakReduction, kSameNumber) && near (s.now.outputGain, proposal.outputGain, kSameNumber),
                                             s.now.assist + (s.stale ? " (stale)" : "") + " at " + juce::String (s.now.inputGain) + " / " + juce::String (s.now.peakReduction) + " / " + juce::String (s.now.outputGain));

        // The texts round as the page writes them: gains to 0.1 dB, peak reduction to a whole number.
        const auto in = shownNumber (s.inputText);
        const auto pr = shownNumber (s.reductionText);
        const auto out = shownNumber (s.outputText);
        const bool shown = checks.check ("the knobs show the proposal: \"" + s.inputText + "\", \"" + s.reductionText + "\", \"" + s.outputText + "\"",
                                         in && pr && out && near (*in, proposal.inputGain, 0.05 + 1.0e-6) && near (*pr, proposal.peakReduction, 0.5 + 1.0e-6)
                                             && near (*out, proposal.outputGain, 0.05 + 1.0e-6) && ! s.reductionText.contains ("."));

        checks.note ("gain reduction meter now " + juce::String (session.host().processor().grDb.load(), 2) + " dB against the " + juce::String (kDepthTargetDb, 0) + " dB aimed at");
        return processorHolds && pageHolds && shown;
    }
} // namespace
} // namespace tb::e2e

int main (int argc, char* argv[])
{
    return tb::e2e::runDriverApplication (argc, argv, "varello-e2e-assist", []
                                          { return tb::e2e::AssistEndToEnd().run(); });
}

// The editor end to end: the real editor with real web views in a window on an X display, the
// processor fed a sine on an audio thread, real pointer events from xdotool. Every wait polls
// the page or the processor for a condition, with a generous upper bound.

#include "Checks.h"
#include "Driver.h"
#include "EditorHost.h"
#include "EditorSession.h"
#include "LivePageView.h"
#include "PageProbes.h"
#include "ProcessTree.h"
#include "Screen.h"

#include "Parameters.h"

#include <cstdio>

namespace tb::e2e
{
namespace
{
    // Upper bound for the whole run, enforced by the Watchdog in run(); the waits of each step are
    // far shorter.
    constexpr double kRunLimitSeconds = 120.0;
    constexpr double kPageLimitSeconds = EditorSession::kPageLimitSeconds;
    constexpr double kReactLimitSeconds = EditorSession::kReactLimitSeconds;
    constexpr float kSineLevelDb = -12.0f;
    // Needle angles of the page's VU scale: -40 degrees is the rest at -20 VU, +39 the end stop
    // at +3 VU. The -12 dBFS sine reads +6 VU against the -18 dBFS reference, so it pins the
    // needle at the end stop, far from anything the page's demo model draws.
    constexpr double kNeedleHighDeg = 30.0;
    // Both thresholds sit inside the end points: 30 is 9 degrees short of the +39 end stop and -35
    // is 5 above the -40 rest, so a needle still settling counts as arrived.
    constexpr double kNeedleRestDeg = -35.0;

    // Runs the steps in order against one EditorSession. Each step records its own checks and
    // returns false when the steps after it cannot go on. The private helpers only forward to the
    // session.
    class EndToEnd
    {
    public:
        int run();

    private:
        bool open();
        bool splashAppears();
        bool editorPageTakesGestures();
        bool startupWindowCloses();
        bool clicksChangeParameters();
        bool metersFollowAudio();
        bool hiddenEditorSleeps();
        bool fullSyncBringsBackToken();
        bool pageFollowsTheHost();
        bool reloadedPageIsMended();
        void close();

        bool clickOnPage (juce::Rectangle<float> box) { return session.clickOnPage (box); }
        // stillShown is handed on to the session's capture unchanged; empty by default.
        bool capture (const juce::String& fileName, const juce::String& what, const std::function<bool()>& stillShown = {})
        {
            return session.capture (fileName, what, stillShown);
        }
        EditorPageState page() { return session.page(); }
        // last, when given, receives the final page state read, so a caller can put it in the
        // failure detail.
        bool waitForPage (const std::function<bool (const EditorPageState&)>& condition, double limitSeconds, EditorPageState* last = nullptr)
        {
            return session.waitForPage (condition, limitSeconds, last);
        }
        bool waitForPlain (const char* paramId, float target, double limitSeconds) const { return session.waitForPlain (paramId, target, limitSeconds); }
        EditorHost& host() { return session.host(); }

        Checks checks;
        // Declared after checks, so it is built with a Checks that already exists; screenshots go
        // to the folder named by VARELLO_SCREENSHOT_DIR.
        EditorSession session{checks, juce::File{VARELLO_SCREENSHOT_DIR}};
        // A reference into session, valid only because session is declared above it.
        LiveViews& views = session.views();
    };

    int EndToEnd::run()
    {
        // If the run overruns, the partial tally is printed and terminateOwnChildren runs before
        // the watchdog ends the process.
        const Watchdog watchdog (kRunLimitSeconds, [this]
                                 {
                                     checks.printTally();
                                     terminateOwnChildren(); });

        // Without the display and its tools no step could run, so the run fails at once and gives
        // the reason.
        if (const auto problem = screenToolsProblem(); problem.isNotEmpty())
        {
            checks.check ("the X display and its tools are there", false, problem);
            checks.printTally();
            return 1;
        }

        // Each step needs the ones before it; the first that cannot go on ends the run.
        // The pointer steps wait for the start-up window to close: a full sync already on its way
        // when a gesture lands shows the old value again, and a later sync mends that only while
        // the window lasts.
        const bool completed = open() && splashAppears() && editorPageTakesGestures() && startupWindowCloses()
            && clicksChangeParameters() && metersFollowAudio() && hiddenEditorSleeps() && fullSyncBringsBackToken()
            && pageFollowsTheHost() && reloadedPageIsMended() && capture ("e2e-editor.png", "the editor page");

        // The && chain stops at the first false, so completed is false when any step gave up.
        if (! completed)
            checks.note ("stopped after the failure above: the steps that follow need it");

        // close runs whether or not all the steps completed.
        close();
        checks.printTally();
        // The exit code is 0 only when no check failed, including checks that failed without
        // stopping a step.
        return checks.failed() == 0 ? 0 : 1;
    }

    bool EndToEnd::open()
    {
        // The callback sets the host's sine to -12 dBFS, the known input that metersFollowAudio
        // measures.
        if (! session.open (EditorHost::Placement{}, [] (EditorHost& h)
                            { h.setSineLevelDb (kSineLevelDb); }))
            return false;

        bool splashFirst = false;
        // Read on the message thread; onMessageThread's result is ignored, so a timeout leaves
        // splashFirst false and the check fails.
        onMessageThread ([this, &splashFirst]
                         {
                             auto* ed = host().editor();
                             splashFirst = ed->isSplashShowing() && ! ed->isPageRequested() && views.splashView() != nullptr; });
        return checks.check ("the first editor of an instance opens on the splash, the editor page not yet requested", splashFirst);
    }

    bool EndToEnd::splashAppears()
    {
        // The splash page shows itself with its own default texts as soon as it mounts; the
        // editor's values replace them once the page has reported "ready".
        const auto expectedModel = "VARELLO " + juce::String::charToString (static_cast<juce::juce_wchar> (0x00B7)) + " V1.0";
        // Keeps the last reading, so a failure can say what the page showed.
        SplashPageState splash;
        // Both parts must hold: the splash first shows its own default text, so only the expected
        // model line proves the editor's values arrived.
        const bool shown = waitUntil ([&]
                                      {
                                          splash = readSplashPage (views);
                                          return splash.splashShown && splash.modelLine == expectedModel; },
                                      kPageLimitSeconds);

        if (! checks.check ("the splash page shows its splash view with the product and version the editor sent", shown, splash.splashShown ? "it shows \"" + splash.modelLine + "\"" : "no splash view"))
            return false;

        capture ("e2e-splash.png", "the splash", [this]
                 { return readSplashPage (views).splashShown; });
        // No navigation and no meter push logged yet means the editor page has not been requested.
        checks.check ("the editor page is not requested while the splash is up",
                      views.editorLog()->count (ViewLog::Kind::navigate) == 0 && views.editorLog()->count (ViewLog::Kind::meterPush) == 0);
        return true;
    }

    bool EndToEnd::editorPageTakesGestures()
    {
        bool ended = false;
        // Each poll reads the editor and the views together on the message thread; ended keeps the
        // last reading for the check below.
        waitUntil ([&]
                   {
                       onMessageThread ([&]
                                        {
                                            auto* ed = host().editor();
                                            ended = ! ed->isSplashShowing() && ed->isPageRequested() && views.splashView() == nullptr;
                                        });
                       return ended; },
                   kPageLimitSeconds);

        if (! checks.check ("the splash ends and the editor page is requested", ended))
            return false;

        // The splash log's event details are joined and searched, so "dismiss" counts wherever it
        // appears in them.
        checks.check ("the splash page ended the splash itself (its \"dismiss\" event)",
                      views.splashLog()->details (ViewLog::Kind::event).joinIntoString (" ").contains ("dismiss"));

        EditorPageState s;
        // s keeps the last state read, so a failure shows the first 120 characters of TB.onParam.
        const bool outlet = waitForPage ([] (const EditorPageState& p)
                                         { return p.takesGestures(); },
                                         kPageLimitSeconds,
                                         &s);

        if (! checks.check ("the editor page takes gestures: TB.onParam is the \"tbparam\" emitter", outlet, s.answered ? "TB.onParam is: " + s.outlet.substring (0, 120) : "the page does not answer"))
            return false;

        checks.note ("page visibility " + s.visibility + ", viewport " + s.viewport.toString());
        checks.check ("the page is read as UTF-8", s.charset == "UTF-8", "document.characterSet is " + s.charset);

        // The expected text starts with minusSign() instead of an ASCII hyphen.
        const auto ref = minusSign() + "18 dB";
        // The result is not checked here; the check below judges s, the last state seen.
        waitForPage ([&ref] (const EditorPageState& p)
                     { return p.vuRefShown == ref; },
                     kReactLimitSeconds,
                     &s);
        checks.check ("0 VU REF shows \"" + ref + "\" with a minus sign", s.vuRefShown == ref && s.pageText.contains (ref), "shows \"" + s.vuRefShown + "\"");
        return true;
    }

    bool EndToEnd::startupWindowCloses()
    {
        const auto log = views.editorLog();
        // over joins the check below, so a start-up window that does not end fails the step.
        const bool over = session.waitForStartupWindowEnd();

        // Counts entries of kind relative to the last loaded entry, so the check covers what
        // followed the load.
        const auto sinceLoad = [&log] (ViewLog::Kind kind)
        { return log->countSinceLast (kind, ViewLog::Kind::loaded); };
        // The ticks figure is the number of meter pushes logged before the first load.
        checks.note ("page requested -> loaded: " + juce::String (log->countBefore (ViewLog::Kind::meterPush, log->firstTime (ViewLog::Kind::loaded)))
                     + " ticks; in all " + juce::String (log->count (ViewLog::Kind::installer)) + " installers, "
                     + juce::String (log->count (ViewLog::Kind::styleFix)) + " style fixes, "
                     + juce::String (log->count (ViewLog::Kind::fullSync)) + " full syncs");

        // Exactly one load and exactly 60, 45 and 27 after it; any other count, higher or lower,
        // stops the run here.
        return checks.check ("after the page has loaded the start-up window sends 60 installers, 45 style fixes and 27 full syncs, then stops",
                             over && log->count (ViewLog::Kind::loaded) == 1 && sinceLoad (ViewLog::Kind::installer) == 60
                                 && sinceLoad (ViewLog::Kind::styleFix) == 45 && sinceLoad (ViewLog::Kind::fullSync) == 27,
                             juce::String (sinceLoad (ViewLog::Kind::installer)) + " installers, "
                                 + juce::String (sinceLoad (ViewLog::Kind::styleFix)) + " style fixes, "
                                 + juce::String (sinceLoad (ViewLog::Kind::fullSync)) + " full syncs since the load");
    }

    bool EndToEnd::clicksChangeParameters()
    {
        // A page that has not painted yet has nothing a user could click on.
        EditorPageState s;
        // The page is instrumented first, then at least two painted frames are awaited; s keeps
        // the state whose boxes the clicks below use.
        checks.check ("the editor page is painting (its animation frames run)",
                      instrumentEditorPage (views)
                          && waitForPage ([] (const EditorPageState& p)
                                          { return p.framesPainted >= 2; },
                                          kReactLimitSeconds,
                                          &s));

        // The host's window holds the keyboard focus, as it does when a user works in a host: a
        // click on the page must leave it there, or the host's shortcuts stop working.
        unsigned long frame = 0;
        // The native window id is read on the message thread; 0 means there is none.
        onMessageThread ([&]
                         { frame = host().nativeWindowId(); });
        // A zero id fails the check without trying to give focus.
        checks.check ("the host's window holds the keyboard focus", frame != 0 && giveKeyboardFocusTo (frame));

        // The click aims at the LIMIT box read into s above; plain mode 1 is Limit.
        if (! checks.check ("a real click on LIMIT selects Limit",
                            clickOnPage (s.limit) && waitForPlain (ParamIds::mode, 1.0f, kReactLimitSeconds),
                            "mode is " + juce::String (host().plainValue (ParamIds::mode)) + "; the page saw " + page().pointerSeen))
            return false;

        checks.check ("LIMIT is lit on the page", waitForPage ([] (const EditorPageState& p)
                                                               { return p.limitLit; },
                                                               kReactLimitSeconds));

        // Read after the click, so it shows whether the click took the focus from the host's
        // window.
        const auto focus = keyboardFocusWindow();
        checks.check ("after the click the keyboard focus is still on the host's window", focus == frame,
                      "focus on window " + juce::String (focus) + ", the host's is " + juce::String (frame));

        // The row text for 8× oversampling; the click on it below expects osLive index 3.
        const auto eight = oversamplingLabel (8);
        const bool listOpen = clickOnPage (s.osLiveFace)
            && waitForPage ([] (const EditorPageState& p)
                            { return ! p.osLiveRows.empty(); },
                            kReactLimitSeconds,
                            &s);

        if (! checks.check ("a real click on the OS LIVE face opens its list", listOpen))
            return false;

        juce::Rectangle<float> eightRow;
        juce::StringArray shownRows;

        // Collects every row's text for the failure detail while picking the matching row; with
        // duplicates the last match wins.
        for (const auto& row : s.osLiveRows)
        {
            shownRows.add (row.text);
            if (row.text == eight)
                eightRow = row.box;
        }

        // An empty box means no row matched the label.
        if (! checks.check ("the OS LIVE list has an \"" + eight + "\" row", ! eightRow.isEmpty(), "rows: " + shownRows.joinIntoString (" | ")))
            return false;

        if (! checks.check ("a real click on \"" + eight + "\" selects osLive index 3",
                            clickOnPage (eightRow) && waitForPlain (ParamIds::osLive, 3.0f, kReactLimitSeconds),
                            "osLive is " + juce::String (host().plainValue (ParamIds::osLive))))
            return false;

        // The list must also be closed, so a page that still shows its rows does not pass.
        const bool shown = waitForPage ([&eight] (const EditorPageState& p)
                                        { return p.osLiveShown == eight && p.osLiveRows.empty(); },
                                        kReactLimitSeconds,
                                        &s);
        return checks.check ("the OS LIVE face shows \"" + eight + "\" and the list is closed", shown && s.pageText.contains (eight), "shows \"" + s.osLiveShown + "\"");
    }

    bool EndToEnd::metersFollowAudio()
    {
        // Waits for the input needle above 30 degrees (high) or below -35 (rest), and returns
        // whether it got there along with the last angle read; a page without an input needle
        // never matches.
        const auto needleAt = [this] (bool high)
        {
            EditorPageState s;
            const bool reached = waitForPage ([high] (const EditorPageState& p)
                                              { return p.hasInputNeedle && (high ? p.inputNeedleDeg >= kNeedleHighDeg : p.inputNeedleDeg <= kNeedleRestDeg); },
                                              kReactLimitSeconds,
                                              &s);
            return std::pair (reached, s.inputNeedleDeg);
        };

        const auto [upFirst, firstDeg] = needleAt (true);
        checks.check ("the input needle rides the -12 dBFS sine at the +3 VU end stop", upFirst, "needle at " + juce::String (firstDeg, 1) + " degrees");

        // With the audio silenced, the needle must drop below the rest threshold within the react
        // limit.
        host().setSilent();
        const auto [rest, restDeg] = needleAt (false);
        checks.check ("the input needle falls back to rest when the audio stops", rest, "needle at " + juce::String (restDeg, 1) + " degrees");

        // The same sine is restored, which shows the meters wake again and did not merely move
        // once.
        host().setSineLevelDb (kSineLevelDb);
        const auto [upAgain, againDeg] = needleAt (true);
        return checks.check ("the input needle rises again with the sine", upAgain, "needle at " + juce::String (againDeg, 1) + " degrees");
    }

    // The host hides the editor's window (unmapped from outside, which JUCE's own showing test does
    // not see): the editor stops pushing and its page is hidden to the web engine, so nothing is
    // drawn; shown again, the meters move at once.
    bool EndToEnd::hiddenEditorSleeps()
    {
        unsigned long frame = 0;
        onMessageThread ([&]
                         { frame = host().nativeWindowId(); });
        const auto asleep = [this]
        {
            bool result = false;
            onMessageThread ([&]
                             { result = host().editor()->isAsleep(); });
            return result;
        };

        // Unmapping happens from outside the editor; the editor must notice it and report asleep
        // within the limit.
        if (! checks.check ("the host hides the editor's window and the editor goes to sleep",
                            frame != 0 && setWindowMapped (frame, false) && waitUntil (asleep, kReactLimitSeconds)))
            return false;

        EditorPageState s;
        checks.check ("the hidden page is hidden to its web engine",
                      waitForPage ([] (const EditorPageState& p)
                                   { return p.visibility == "hidden"; },
                                   kReactLimitSeconds,
                                   &s),
                      "visibilityState " + s.visibility);

        // Half a second of audio while hidden: no push reaches the page, and it draws no frame.
        const auto log = views.editorLog();
        // Snapshots taken before the hidden interval: meter pushes logged, frames painted and
        // audio blocks processed.
        const int pushes = log->count (ViewLog::Kind::meterPush);
        const int frames = page().framesPainted;
        const auto blocks = host().audioCounts().blocks;
        // Waits for kRate / 2 / kBlock more blocks, half a second of audio; at a rate of 48000 and
        // a block of 512 the cast truncates 46.875 to 46. The result is ignored; the counts below
        // are judged.
        waitUntil ([&]
                   { return host().audioCounts().blocks >= blocks + static_cast<long long> (EditorHost::kRate / 2 / EditorHost::kBlock); },
                   kReactLimitSeconds);
        const int framesHidden = page().framesPainted - frames;
        checks.check ("while hidden nothing is pushed and the page draws no frame",
                      log->count (ViewLog::Kind::meterPush) == pushes && framesHidden == 0,
                      juce::String (log->count (ViewLog::Kind::meterPush) - pushes) + " pushes, " + juce::String (framesHidden) + " frames");

        // Start time for the reaction time reported in the detail.
        const double shown = nowSeconds();
        const bool awake = setWindowMapped (frame, true)
                        && waitUntil ([&]
                                      { return log->count (ViewLog::Kind::meterPush) > pushes; },
                                      kReactLimitSeconds);
        checks.check ("shown again, the editor pushes the meters", awake,
                      juce::String (juce::roundToInt ((nowSeconds() - shown) * 1000.0)) + " ms after the window was mapped");
        // The frame count is captured when this argument is built, after the window was mapped, so
        // only frames drawn since then count.
        return checks.check ("shown again, the page is visible and draws",
                             waitForPage ([frames = page().framesPainted] (const EditorPageState& p)
                                          { return p.visibility == "visible" && p.framesPainted > frames; },
                                          kReactLimitSeconds,
                                          &s),
                             "visibilityState " + s.visibility);
    }

    bool EndToEnd::fullSyncBringsBackToken()
    {
        // The page alone shows "Off" (setParam emits nothing), then one full sync from the editor
        // must bring back the processor's choice, "×" and all, after the start-up window.
        runInEditorPage (views, "TB.setParam('os.live','Off');");
        // Only the page changes: the processor still holds osLive index 3 from
        // clicksChangeParameters, which the full sync must bring back.
        const bool off = waitForPage ([] (const EditorPageState& p)
                                      { return p.osLiveShown == "Off"; },
                                      kReactLimitSeconds);

        if (! checks.check ("the page shows \"Off\" when told so by the test", off))
            return false;

        // The full sync is started directly on the message thread instead of waiting for one from
        // the editor.
        onMessageThread ([this]
                         { host().editor()->syncUiFromParams(); });
        const auto eight = oversamplingLabel (8);
        EditorPageState s;
        return checks.check ("a full sync brings back '" + eight + "' on the OS LIVE face",
                             waitForPage ([&eight] (const EditorPageState& p)
                                          { return p.osLiveShown == eight; },
                                          kReactLimitSeconds,
                                          &s),
                             "shows \"" + s.osLiveShown + "\"");
    }

    // What a host changes with the editor open (its automation, its own controls) reaches the
    // page within a tick: a float, a choice and a switch, read back from the page itself. LIMIT
    // and OS LIVE go back to what they were, as the reload that follows expects.
    bool EndToEnd::pageFollowsTheHost()
    {
        // Sets a parameter as a host would: the plain value is converted to the 0..1 range and
        // passed to setValueNotifyingHost on the message thread.
        const auto setFromHost = [this] (const char* paramId, float plain)
        {
            onMessageThread ([this, paramId, plain]
                             {
                                 auto* p = host().processor().apvts.getParameter (paramId);
                                 p->setValueNotifyingHost (p->convertTo0to1 (plain)); });
        };

        if (! checks.check ("the page's knobs can be read", watchAssistOnPage (views)))
            return false;

        // LIMIT is read first so the mode can be flipped either way: lit sets 0 (Compress), dark
        // sets 1 (Limit).
        const auto limitBefore = page().limitLit;
        setFromHost (tb::ParamIds::peakReduction, 71.4f);
        setFromHost (tb::ParamIds::osLive, 1.0f);
        setFromHost (tb::ParamIds::mode, limitBefore ? 0.0f : 1.0f);

        const auto two = oversamplingLabel (2);
        EditorPageState s;
        const bool shown = waitForPage ([&] (const EditorPageState& p)
                                        { return p.osLiveShown == two && p.limitLit != limitBefore; },
                                        kReactLimitSeconds,
                                        &s);
        const auto knobs = readAssistPage (views);
        // PEAK REDUCTION must arrive within 0.01 of 71.4, and its readout on the page must show
        // "71".
        const bool ok = checks.check ("the host's PEAK REDUCTION 71.4, OS LIVE " + two + " and LIMIT reach the open page",
                                      shown && std::abs (knobs.now.peakReduction - 71.4) < 0.01 && knobs.reductionText == "71",
                                      "PEAK REDUCTION " + juce::String (knobs.now.peakReduction, 2) + " (\"" + knobs.reductionText + "\"), OS LIVE \""
                                          + s.osLiveShown + "\", LIMIT " + (s.limitLit ? "lit" : "dark"));

        // Restores osLive index 3 and the original mode; the result is and-ed into ok, so a failed
        // restore stops the run without a check line of its own.
        setFromHost (tb::ParamIds::osLive, 3.0f);
        setFromHost (tb::ParamIds::mode, limitBefore ? 1.0f : 0.0f);
        return ok && waitForPage ([&] (const EditorPageState& p)
                                  { return p.osLiveShown == oversamplingLabel (8) && p.limitLit == limitBefore; },
                                  kReactLimitSeconds);
    }

    bool EndToEnd::reloadedPageIsMended()
    {
        const auto log = views.editorLog();
        // Counts taken before the reload, for comparison once the reloaded page answers.
        const int installersBefore = log->count (ViewLog::Kind::installer);
        const int loadsBefore = log->count (ViewLog::Kind::loaded);

        // The current page is marked before the reload script runs, so fresh in later reads tells
        // the reloaded page from this one.
        markEditorPageAsOld (views, "location.reload();");

        EditorPageState s;
        const bool mended = waitForPage ([] (const EditorPageState& p)
                                         { return p.fresh && p.takesGestures(); },
                                         kPageLimitSeconds,
                                         &s);

        if (! checks.check ("a page reloaded after the start-up window gets the \"tbparam\" emitter again", mended, s.fresh ? "TB.onParam is: " + s.outlet.substring (0, 120) : "no reloaded page answers"))
            return false;

        checks.check ("the reload ran the start-up window again",
                      log->count (ViewLog::Kind::loaded) > loadsBefore && log->count (ViewLog::Kind::installer) > installersBefore);

        const auto eight = oversamplingLabel (8);
        // LIMIT lit and 8× are the values pageFollowsTheHost put back.
        const bool values = waitForPage ([&eight] (const EditorPageState& p)
                                         { return p.fresh && p.limitLit && p.osLiveShown == eight; },
                                         kPageLimitSeconds,
                                         &s);
        checks.check ("the reloaded page shows the processor's values (LIMIT lit, OS LIVE " + eight + ")", values, "LIMIT " + juce::String (s.limitLit ? "lit" : "dark") + ", OS LIVE \"" + s.osLiveShown + "\"");

        // Plain mode 0 is Compress, so this click turns LIMIT off.
        if (! checks.check ("a real click on LIMIT of the reloaded page selects Compress",
                            clickOnPage (s.limit) && waitForPlain (ParamIds::mode, 0.0f, kReactLimitSeconds),
                            "mode is " + juce::String (host().plainValue (ParamIds::mode))))
            return false;

        // The click lands while the reloaded page's start-up window still sends full syncs: once
        // the window is over, the page must show what the processor holds.
        session.waitForStartupWindowEnd();
        // A single read with no wait: the window's full syncs are over, so what the page shows now
        // is what stays.
        const auto after = page();
        return checks.check ("after its start-up window the reloaded page shows LIMIT dark, as the processor holds",
                             after.answered && ! after.limitLit);
    }

    void EndToEnd::close()
    {
        // Runs whether or not the run completed, since run() always calls close.
        session.close();
    }
} // namespace
} // namespace tb::e2e

// Hands the run to the driver application; EndToEnd is built and run on the worker thread, and its
// result becomes the process exit code.
int main (int argc, char* argv[])
{
    return tb::e2e::runDriverApplication (argc, argv, "varello-e2e", []
                                          { return tb::e2e::EndToEnd().run(); });
}

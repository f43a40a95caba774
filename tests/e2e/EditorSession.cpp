/*
 * Drives one plug-in instance from the driver thread: every touch of the EditorHost runs through
 * onMessageThread, and every wait polls with waitUntil under an upper bound. open builds the host,
 * starts its audio and shows the editor; reachWorkingPage then checks, in order, that the splash
 * ended, the page takes gestures, its start-up window closed and it paints, recording each stage
 * in Checks. closeEditor and reopenEditor swap the editor while the host and its audio thread go
 * on. close, which the destructor also runs, destroys the host on the message thread.
 */
#include "EditorSession.h"

#include "Driver.h"
#include "Screen.h"

namespace tb::e2e
{
EditorSession::EditorSession (Checks& checksToUse, juce::File screenshotFolder)
    : checks (checksToUse)
    , screenshots (std::move (screenshotFolder))
{
}

EditorSession::~EditorSession()
{
    close();
}

bool EditorSession::open (EditorHost::Placement placement, const std::function<void (EditorHost&)>& prepare)
{
    const bool opened = onMessageThread ([this, placement, &prepare]
                                         {
                                             // `prepare` runs before startAudio, so the audio
                                             // thread's first block already uses the level it
                                             // sets.
                                             hostPtr = std::make_unique<EditorHost>();
                                             if (prepare != nullptr)
                                                 prepare (*hostPtr);
                                             hostPtr->startAudio();
                                             hostPtr->openEditor (liveViews.factory(), placement); },
                                         kOpenLimitSeconds);

    // `opened` is false when the message thread did not finish the lambda within
    // kOpenLimitSeconds.
    return checks.check ("the editor opens in a window at " + juce::String (placement.x) + "," + juce::String (placement.y), opened, "the message thread did not come back");
}

bool EditorSession::reachWorkingPage()
{
    bool ended = false;
    // `ended` is written on the message thread and read here; all three conditions must hold at
    // once, including the live splash view having gone.
    waitUntil ([&]
               {
                   onMessageThread ([&]
                                    {
                                        auto* ed = hostPtr->editor();
                                        ended = ed != nullptr && ! ed->isSplashShowing() && ed->isPageRequested() && liveViews.splashView() == nullptr;
                                    });
                   return ended; },
               kOpenLimitSeconds);

    if (! checks.check ("the splash ends and the editor page is requested", ended))
        return false;

    EditorPageState s;
    // `s` keeps the last page read, so a failure can show what TB.onParam was or that the page
    // never answered.
    const bool outlet = waitForPage ([] (const EditorPageState& p)
                                     { return p.takesGestures(); },
                                     kPageLimitSeconds,
                                     &s);

    if (! checks.check ("the editor page takes gestures: TB.onParam is the \"tbparam\" emitter", outlet, s.answered ? "TB.onParam is: " + s.outlet.substring (0, 120) : "the page does not answer"))
        return false;

    // A full sync already on its way when a gesture lands shows the old value again; after the
    // start-up window nothing but the user and the native side's own events change the page.
    if (! checks.check ("the page's start-up window closes", waitForStartupWindowEnd()))
        return false;

    // The page is instrumented first; if that fails, the frame wait is skipped by short-circuit.
    return checks.check ("the editor page is painting (its animation frames run)",
                         instrumentEditorPage (liveViews)
                             && waitForPage ([] (const EditorPageState& p)
                                             { return p.framesPainted >= 2; },
                                             kReactLimitSeconds));
}

void EditorSession::close()
{
    // A second call returns at once, as does a call when open never built a host.
    if (hostPtr == nullptr)
        return;

    onMessageThread ([this]
                     { hostPtr.reset(); },
                     kOpenLimitSeconds);
}

bool EditorSession::closeEditor()
{
    // Needs a host from open; hostPtr is not checked here.
    return onMessageThread ([this]
                            { hostPtr->closeEditor(); },
                            kOpenLimitSeconds);
}

bool EditorSession::reopenEditor (EditorHost::Placement placement)
{
    return onMessageThread ([this, placement]
                            { hostPtr->openEditor (liveViews.factory(), placement); },
                            kOpenLimitSeconds);
}

bool EditorSession::waitForPage (const std::function<bool (const EditorPageState&)>& condition, double limitSeconds, EditorPageState* last)
{
    // `last` receives every read, so after a timeout it holds the final state; `condition` counts
    // only once the page has answered.
    return waitUntil ([&]
                      {
                          const auto s = page();
                          if (last != nullptr)
                              *last = s;
                          return s.answered && condition (s); },
                      limitSeconds);
}

bool EditorSession::waitForAssistPage (const std::function<bool (const AssistPageState&)>& condition, double limitSeconds, AssistPageState* last)
{
    return waitUntil ([&]
                      {
                          const auto s = readAssistPage (liveViews);
                          if (last != nullptr)
                              *last = s;
                          return s.answered && condition (s); },
                      limitSeconds);
}

bool EditorSession::waitForPlain (const char* paramId, float target, double limitSeconds) const
{
    // Strictly within 0.01 in plain units: a target of 0.5 passes for any value between 0.49 and
    // 0.51.
    return waitUntil ([&]
                      { return std::abs (hostPtr->plainValue (paramId) - target) < 0.01f; },
                      limitSeconds);
}

bool EditorSession::clickOnPage (juce::Rectangle<float> box)
{
    return e2e::clickOnPage (editorOrigin(), box);
}

bool EditorSession::capture (const juce::String& fileName, const juce::String& what, const std::function<bool()>& stillShown)
{
    // The page reports a view as shown before the web engine has put that frame on screen, and
    // under load the screen can lag by more than one capture; so capture until the screen shows a
    // page, as long as what is captured is still up.
    const auto file = screenshots.getChildFile (fileName);
    // `shot` and `captures` outlive the polling lambda, so the checks below see the final attempt
    // and how many attempts were made.
    PageCapture shot;
    int captures = 0;
    bool gone = false;
    const auto shows = [&]
    {
        shot = capturePage (file, editorOrigin());
        ++captures;

        // A capture that could not be saved ends the wait at once; the check below then fails on
        // it.
        if (! shot.saved)
            return true;

        // Once the view is gone, further captures cannot show it, so the wait stops and the check
        // fails.
        gone = stillShown != nullptr && ! stillShown();
        return gone || shot.looksLikeAPage();
    };
    waitUntil (shows, kPageLimitSeconds);

    if (! checks.check ("screenshot " + file.getFullPathName(), shot.saved))
        return false;

    if (captures > 1)
        checks.note (juce::String (captures) + " captures of " + what);

    const auto detail = shot.describe() + (gone ? "; " + what + " ended" : juce::String()) + " after " + juce::String (captures) + " capture(s)";
    // Passing needs both a page-like picture and the view still being up when it was taken.
    return checks.check ("the screen shows " + what + ": a dark ground with light text", shot.looksLikeAPage() && ! gone, detail);
}

juce::Point<int> EditorSession::editorOrigin()
{
    // Stays at (0,0) when no editor exists, matching what editorOnScreen returns then.
    juce::Point<int> origin;
    onMessageThread ([this, &origin]
                     { origin = hostPtr->editorOnScreen(); });
    return origin;
}

int EditorSession::editorTicks() const
{
    int ticks = 0;
    onMessageThread ([this, &ticks]
                     {
                         if (const auto* editor = hostPtr->editor())
                             ticks = editor->ticksOnScreen(); });
    return ticks;
}

bool EditorSession::waitForEditorTicks (int ticks, double limitSeconds) const
{
    // The target is relative to the current count: at 100 ticks, asking for 5 waits until 105.
    const int target = editorTicks() + ticks;
    return waitUntil ([&]
                      { return editorTicks() >= target; },
                      limitSeconds);
}

bool EditorSession::waitForStartupWindowEnd()
{
    // Every load of the page starts the window afresh; it is over once 30 ticks have passed
    // without an installer. Every tick of the window sends the meters.
    return waitUntil ([this]
                      {
                          const auto log = liveViews.editorLog();
                          // The installer count above zero means the page has loaded at least
                          // once; the meter pushes are counted only since the latest installer, so
                          // a reload restarts the count.
                          return log != nullptr && log->count (ViewLog::Kind::installer) > 0
                              && log->countSinceLast (ViewLog::Kind::meterPush, ViewLog::Kind::installer) >= 30; },
                      kPageLimitSeconds);
}

juce::Rectangle<float> rowShowing (const std::vector<EditorPageState::Row>& rows, const juce::String& text)
{
    // The first row whose text matches exactly wins.
    for (const auto& row : rows)
        if (row.text == text)
            return row.box;

    return {};
}
} // namespace tb::e2e

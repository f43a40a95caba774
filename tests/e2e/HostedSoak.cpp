#include "HostedSoak.h"

#include "HostedSupport.h"
#include "XErrorLog.h"

#include <algorithm>
#include <csignal>

namespace tb::e2e::hosted
{
namespace
{
    // When in a cycle the editor is closed. The known crash was a BadWindow on the helper's
    // window, closed after the helper had ended.
    enum class CloseMoment
    {
        atOnce,           // as soon as the window is up: before the editor's first tick on screen
                          // made its web view, or just after its helper started
        processesStarted, // once WebKit's processes run (the page is loading)
        pageShown,        // once the page is on screen
        helperEnded       // once its helper has ended on its own, as a crashed web engine does,
                          // and WebKit's processes with it: the X server has destroyed the window
                          // the editor embeds
    };

    // Most editors close before their page has loaded; waiting for the page is what takes time.
    constexpr CloseMoment kMoments[] = {CloseMoment::atOnce, CloseMoment::processesStarted, CloseMoment::pageShown, CloseMoment::atOnce, CloseMoment::helperEnded};
    // An extra wait before the close, on a period of its own, so that the moments do not all fall
    // at the same point of the helper's start or the page's load.
    constexpr double kExtraHoldSeconds[] = {0.0, 0.12, 0.0, 0.35};
    constexpr int kReportEvery = 50;

    juce::String joined (const juce::String& failure, const juce::String& more)
    {
        return failure.isEmpty() ? more : failure + "; " + more;
    }
} // namespace

std::vector<WebViewWatch::Process> closeAndWaitGone (HostedEditor& plugin, HostedEditor::CloseOrder order, const WebViewWatch& watch, long long from, CloseTimes& times)
{
    const double closing = now();
    onMessageThread ([&]
                     { plugin.closeEditor (order); });
    times.closeSeconds = now() - closing;

    waitUntil ([&]
               { return watch.runningSince (from).empty(); },
               kGoneLimitSeconds);
    times.goneSeconds = now() - closing;
    return watch.runningSince (from);
}

juce::StringArray SoakFigures::describe() const
{
    return {juce::String (cycles) + " cycles, " + juce::String (failed) + " failed; " + juce::String (closedBeforeWebView)
                + " closed before their web view was made, " + juce::String (helpersEnded) + " after their helper was ended; "
                + juce::String (helperFiles) + " files written to the temp folder; X handler found displaced " + juce::String (handlerDisplaced) + " times",
            "open to WebKit's processes " + meanAndMax (openToProcesses),
            "open to page on screen " + meanAndMax (openToPage),
            "close call " + meanAndMax (closeSeconds),
            "close to processes ended " + meanAndMax (goneSeconds)};
}

EditorSoak::EditorSoak (HostedEditor& p, WebViewWatch& w, ScreenReader& s, Checks& c, juce::String f, juce::File shots)
    : plugin (p)
    , watch (w)
    , screen (s)
    , checks (c)
    , format (std::move (f))
    , screenshots (std::move (shots))
{
}

SoakFigures EditorSoak::run (int cycles)
{
    const double started = now();

    for (int n = 1; n <= cycles; ++n)
    {
        juce::String failure;
        ++figures.cycles;

        if (! cycle (n, failure))
        {
            ++figures.failed;
            checks.check (format + ": cycle " + juce::String (n), false, failure);
        }

        if (n % kReportEvery == 0)
            checks.note (format + ": " + juce::String (n) + " cycles in " + seconds (now() - started) + ", " + juce::String (figures.failed)
                         + " failed, " + juce::String (xerrors::count()) + " X errors so far");
    }

    return figures;
}

bool EditorSoak::cycle (int number, juce::String& failure)
{
    const auto index = static_cast<size_t> (number - 1);
    const auto moment = kMoments[index % std::size (kMoments)];
    // The order changes after each round of moments and the extra wait after every two, so that
    // each moment meets both orders and every extra wait.
    const auto rounds = index / std::size (kMoments);
    const auto order = rounds % 2 == 0 ? HostedEditor::CloseOrder::windowFirst : HostedEditor::CloseOrder::editorFirst;
    const double extraHold = kExtraHoldSeconds[(rounds / 2) % std::size (kExtraHoldSeconds)];

    const auto from = watch.mark();
    const double opening = now();
    bool shown = false, displaced = false;
    onMessageThread ([&]
                     {
                         shown = plugin.showEditorInWindow();
                         displaced = xerrors::install(); });
    figures.handlerDisplaced += displaced ? 1 : 0;

    if (! shown)
    {
        failure = "the plug-in gave no editor";
        return false;
    }

    if (moment == CloseMoment::processesStarted)
    {
        if (waitUntil ([&]
                       { return watch.countSince (from, WebViewWatch::Kind::webKit) > 0; },
                       kStartLimitSeconds))
            figures.openToProcesses.push_back (now() - opening);
        else
            failure = "WebKit's processes did not start";
    }
    else if (moment == CloseMoment::pageShown)
    {
        ScreenLook last;
        juce::Image image;

        if (screen.waitFor (editorArea(), ScreenLook::Shows::page, kPageLimitSeconds, kCapturePauseMs, last, image))
        {
            figures.openToPage.push_back (now() - opening);
        }
        else
        {
            const auto png = screenshots.getChildFile ("hosted-" + format + "-cycle-" + juce::String (number) + ".png");
            savePng (image, png);
            failure = "the page did not show (" + png.getFileName() + "): " + last.describe() + "; processes: " + WebViewWatch::describe (watch.processesSince (from));
        }
    }
    else if (moment == CloseMoment::helperEnded)
    {
        if (endHelpers (from))
            ++figures.helpersEnded;
        else
            failure = "no helper to end, or it did not end: " + WebViewWatch::describe (watch.processesSince (from));
    }

    juce::Thread::sleep (juce::roundToInt (extraHold * 1000.0));

    CloseTimes times;
    const auto left = closeAndWaitGone (plugin, order, watch, from, times);
    figures.closeSeconds.push_back (times.closeSeconds);
    figures.goneSeconds.push_back (times.goneSeconds);

    if (! left.empty())
        failure = joined (failure, "still running " + seconds (kGoneLimitSeconds) + " after the close: " + WebViewWatch::describe (left));

    // The splash was the first editor's: a later one has the page's web view alone, or none when
    // it was closed before its first tick on screen.
    const int helpers = watch.countSince (from, WebViewWatch::Kind::helper);
    figures.closedBeforeWebView += helpers == 0 ? 1 : 0;
    figures.helperFiles += static_cast<int> (watch.tempFilesSince (from).size());

    if (helpers > 1)
        failure = joined (failure, juce::String (helpers) + " web-view helpers started: " + WebViewWatch::describe (watch.processesSince (from)));

    return failure.isEmpty();
}

// Ends the helpers started since `from` with SIGKILL, each by its own id, once their pages are
// loading (their windows are embedded by then), and waits until WebKit's processes have followed.
bool EditorSoak::endHelpers (long long from)
{
    std::vector<WebViewWatch::Process> helpers;
    const bool started = waitUntil ([&]
                                    {
                                        helpers.clear();

                                        for (const auto& p : watch.runningSince (from))
                                            if (p.kind == WebViewWatch::Kind::helper)
                                                helpers.push_back (p);

                                        return ! helpers.empty() && watch.countSince (from, WebViewWatch::Kind::webKit) > 0; },
                                    kStartLimitSeconds);

    if (! started)
        return false;

    for (const auto& h : helpers)
        kill (static_cast<pid_t> (h.info.pid), SIGKILL);

    // The helper's window goes with the last process holding its X connection.
    return waitUntil ([&]
                      { return watch.runningSince (from).empty(); },
                      kGoneLimitSeconds);
}

juce::Rectangle<int> EditorSoak::editorArea()
{
    juce::Rectangle<int> area;
    onMessageThread ([&]
                     { area = plugin.editorOnScreen(); });
    return area;
}
} // namespace tb::e2e::hosted

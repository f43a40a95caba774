#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tb::e2e::hosted
{
// Upper bounds for a machine under load, not paces: an editor's web view starts its helper once
// the editor is on screen, WebKit's processes follow once a page is asked for, and the page
// paints a few hundred milliseconds later.
inline constexpr double kStartLimitSeconds = 30.0;
inline constexpr double kPageLimitSeconds = 30.0;
// Closing the last web view ends its helper within about 0.1 s (killed if it must be); WebKit's
// processes end once their connection to the helper closes.
inline constexpr double kGoneLimitSeconds = 20.0;
// The splash holds for 1.5 s; each capture of the screen costs the machine that paints the pages
// a little.
inline constexpr int kCapturePauseMs = 80;

// Seconds on a monotonic clock.
double now();

juce::String seconds (double s);

// "mean 0.42 s, max 0.91 s over 40", or "not measured".
juce::String meanAndMax (const std::vector<double>& values);

// Polls `condition` until it holds or `limitSeconds` have passed. The limit is an upper bound for
// something that never happens, not a pace.
bool waitUntil (const std::function<bool()>& condition, double limitSeconds, int pauseMs = 10);

// Runs `work` on the message thread and waits for it. A call that does not come back within 30 s
// means the message thread is stuck: nothing after it can run, so the run ends there, through
// what `whenStuck` was given (which must not return).
void onMessageThread (std::function<void()> work);
void whenStuck (std::function<void()> abandonRun);

// SIGPIPE, which a plug-in raises when it writes to a pipe whose reader has gone (a web-view
// helper that ended). It ends a host that leaves it at its default; this host counts it instead
// and fails the run.
namespace pipesignals
{
    void install();
    int count();
} // namespace pipesignals
} // namespace tb::e2e::hosted

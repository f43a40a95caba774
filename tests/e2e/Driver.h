#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

namespace tb::e2e
{
class LivePageView;
class LiveViews;

// Runs `work` on the message thread and waits for it. False when it has not run within the
// limit (the message thread is stuck); `work` must then touch nothing of the caller's stack.
bool onMessageThread (std::function<void()> work, double limitSeconds = 20.0);

// Evaluates `expression` in the view `pick` returns (called on the message thread) and gives
// back its value. Void when there is no view or page to answer, the expression threw, or no
// answer came within the limit.
juce::var evaluateIn (LiveViews& views, std::function<LivePageView*()> pick, const juce::String& expression, double limitSeconds = 5.0);

// Like evaluateIn for an expression whose value is JSON text: the parsed object, or void.
juce::var probeJson (LiveViews& views, std::function<LivePageView*()> pick, const juce::String& expression, double limitSeconds = 5.0);

// Polls `condition` until it holds or `limitSeconds` have passed. The limit is an upper bound
// for a page that never gets there, not a pace.
bool waitUntil (const std::function<bool()>& condition, double limitSeconds);

// Starts a JUCE GUI application whose work is `driver`, run on a thread of its own while the
// message loop runs; the application quits with the driver's result. A web view helper process
// (this same program started again by JUCE's Linux web view) is handled before anything else.
// Where the run keeps its settings and web view profile.
enum class HomeFolder
{
    own,      // a fresh home folder of its own (HOME and the XDG folders), removed at the end
    inherited // the HOME and XDG folders of the environment, as they are (shared with others)
};

// The run gets the home folder `home` asks for.
int runDriverApplication (int argc, char* argv[], const juce::String& name, std::function<int()> driver, HomeFolder home = HomeFolder::own);

// Points HOME and the XDG folders at `home` for this process and the processes it starts.
void useHomeFolder (const juce::File& home);
} // namespace tb::e2e

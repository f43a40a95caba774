#pragma once

#include "Checks.h"
#include "HostedEditor.h"
#include "ScreenLook.h"
#include "WebViewWatch.h"

#include <vector>

namespace tb::e2e::hosted
{
// How long one close took: the host's call, and until every process of the editor had ended.
struct CloseTimes
{
    double closeSeconds = 0.0;
    double goneSeconds = 0.0;
};

// Closes the editor in `order` and waits for every process seen since `from` to end. Returns
// those still running after the limit (none when all ended).
std::vector<WebViewWatch::Process> closeAndWaitGone (HostedEditor& plugin, HostedEditor::CloseOrder order, const WebViewWatch& watch, long long from, CloseTimes& times);

// What the editors of one format went through.
struct SoakFigures
{
    int cycles = 0;
    int failed = 0;
    int closedBeforeWebView = 0; // closed before the editor's first tick on screen made it
    int helpersEnded = 0;
    int helperFiles = 0;
    int handlerDisplaced = 0;
    std::vector<double> openToProcesses, openToPage, closeSeconds, goneSeconds;

    juce::StringArray describe() const;
};

// The editor of one instance opened in a top-level window and closed again, cycle after cycle,
// each closed at one of several moments of its web view's life and in one of the two orders
// hosts use; every cycle waits for the editor's processes to end before the next begins. A host
// X error handler is put back after every open, as a toolkit does around its own calls.
class EditorSoak
{
public:
    EditorSoak (HostedEditor& plugin, WebViewWatch& watch, ScreenReader& screen, Checks& checks, juce::String format, juce::File screenshots);

    SoakFigures run (int cycles);

private:
    bool cycle (int number, juce::String& failure);
    bool endHelpers (long long from);
    juce::Rectangle<int> editorArea();

    HostedEditor& plugin;
    WebViewWatch& watch;
    ScreenReader& screen;
    Checks& checks;
    const juce::String format;
    const juce::File screenshots;
    SoakFigures figures;
};
} // namespace tb::e2e::hosted

#pragma once

#include "LivePageView.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tb::e2e
{
// What the editor page shows and holds at one moment, read by a probe script in the real view.
struct EditorPageState
{
    struct Row
    {
        juce::String text;
        juce::Rectangle<float> box; // page pixels, relative to the view's top-left corner
    };

    bool answered = false;           // the probe came back: a page is there and running scripts
    bool fresh = false;              // the page was loaded after the last markAsOld
    int framesPainted = 0;           // animation frames since instrumentEditorPage
    juce::String pointerSeen;        // pointer events the page has seen since instrumentEditorPage
    juce::String visibility;         // document.visibilityState
    juce::Rectangle<float> viewport; // the page's window size
    bool hasBridge = false;          // window.TB exists
    juce::String outlet;             // source text of window.TB.onParam
    juce::String charset;            // document.characterSet
    juce::String pageText;           // everything the page shows as text
    bool limitLit = false;
    juce::Rectangle<float> limit;
    juce::String osLiveShown; // the OS LIVE face
    juce::Rectangle<float> osLiveFace;
    std::vector<Row> osLiveRows; // the open OS LIVE list, empty when closed
    juce::String osRenderShown;  // the OS RENDER face
    juce::Rectangle<float> osRenderFace;
    std::vector<Row> osRenderRows; // the open OS RENDER list, empty when closed
    bool globalOn = false;         // the GLOBAL switch is lit
    juce::Rectangle<float> globalSwitch;
    juce::String vuRefShown; // the 0 VU REF face
    double inputNeedleDeg = 0.0;
    bool hasInputNeedle = false;

    // TB.onParam is the native side's "tbparam" emitter, not the page's stand-in.
    bool takesGestures() const { return outlet.contains ("tbparam"); }
};

EditorPageState readEditorPage (LiveViews& views);

// Makes the current editor page count its animation frames and the pointer events it receives
// (see EditorPageState). False when the page did not answer.
bool instrumentEditorPage (LiveViews& views);

// Flags the current editor page so that a later readEditorPage can tell a reloaded page from it.
// The script runs before `thenScript`, in one evaluation.
void markEditorPageAsOld (const LiveViews& views, const juce::String& thenScript = {});

// Runs a script of the test's own in the editor page (no result wanted).
void runInEditorPage (const LiveViews& views, const juce::String& script);

// The ASSIST cycle as the editor page holds it. The knob values are the page's own state, read
// from the controller React renders (not rounded as the knob texts are).
struct AssistPageState
{
    struct Knobs
    {
        juce::String assist; // "idle", "listening" or "set"
        double inputGain = 0.0;
        double peakReduction = 0.0;
        double outputGain = 0.0;
    };

    bool answered = false;
    bool watching = false; // watchAssistOnPage is in place
    Knobs now;
    bool stale = false; // a landed result has been touched by hand
    juce::String label; // the ASSIST button's label
    juce::Rectangle<float> button;
    juce::Rectangle<float> depthCaret;
    std::vector<EditorPageState::Row> depthRows; // the open depth menu, empty when closed
    juce::String inputText;                      // the texts the three knobs show
    juce::String reductionText;
    juce::String outputText;
    std::vector<Knobs> changes; // every change of the four values since watchAssistOnPage, in order
};

// Starts recording every change of the ASSIST state and the three knob values in the page (each
// display frame of a glide is one). False when the page did not answer or has no controller.
bool watchAssistOnPage (LiveViews& views);

AssistPageState readAssistPage (LiveViews& views);

struct SplashPageState
{
    bool answered = false;
    bool splashShown = false; // the splash view is in the page
    juce::String modelLine;   // product and version as the splash shows them
};

SplashPageState readSplashPage (LiveViews& views);

// Text helpers built from code points, so that they are right whatever the source encoding.
juce::String timesSign();                    // "×", U+00D7
juce::String minusSign();                    // "−", U+2212
juce::String oversamplingLabel (int factor); // "8×"
} // namespace tb::e2e

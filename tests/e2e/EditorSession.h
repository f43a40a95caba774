#pragma once

#include "Checks.h"
#include "EditorHost.h"
#include "LivePageView.h"
#include "PageProbes.h"

#include <functional>
#include <memory>

namespace tb::e2e
{
// One plug-in instance with its editor open on screen, brought to the point where a user can
// work the page: the splash has ended, the page takes gestures, its start-up window is over and
// it paints. Used from the driver thread; every wait polls the page or the processor.
class EditorSession
{
public:
    // Each web view's constructor starts its helper process and waits for WebKit in it.
    static constexpr double kOpenLimitSeconds = 60.0;
    static constexpr double kPageLimitSeconds = 30.0;
    static constexpr double kReactLimitSeconds = 10.0;

    EditorSession (Checks& checks, juce::File screenshotFolder);
    ~EditorSession();

    // Builds the instance on the message thread, lets `prepare` set up its audio, starts the audio
    // thread and opens the editor at `placement`.
    bool open (EditorHost::Placement placement, const std::function<void (EditorHost&)>& prepare);
    // Waits for the page to be ready for a user (see above). Checks each stage.
    bool reachWorkingPage();
    void close();

    // Closes the editor and its window; the instance and its audio thread go on.
    bool closeEditor();
    // Opens a new editor of the same instance at `placement`. Both are false when the message
    // thread did not come back.
    bool reopenEditor (EditorHost::Placement placement);

    EditorHost& host() { return *hostPtr; }
    LiveViews& views() { return liveViews; }

    EditorPageState page() { return readEditorPage (liveViews); }
    bool waitForPage (const std::function<bool (const EditorPageState&)>& condition, double limitSeconds, EditorPageState* last = nullptr);
    bool waitForAssistPage (const std::function<bool (const AssistPageState&)>& condition, double limitSeconds, AssistPageState* last = nullptr);
    bool waitForPlain (const char* paramId, float target, double limitSeconds) const;
    float plain (const char* paramId) const { return hostPtr->plainValue (paramId); }

    // Clicks the centre of a box of the editor page with a real pointer.
    bool clickOnPage (juce::Rectangle<float> box);
    // Captures the editor's area of the screen and checks that it shows a page. `stillShown`, when
    // given, tells whether the view meant is still up; a capture taken after it is gone fails.
    bool capture (const juce::String& fileName, const juce::String& what, const std::function<bool()>& stillShown = {});
    // Where the editor's top-left corner is on screen.
    juce::Point<int> editorOrigin();

    // Ticks of the editor's timer since its page was requested (each one pushes the meters).
    int editorTicks() const;
    // Waits until the editor has ticked `ticks` more times.
    bool waitForEditorTicks (int ticks, double limitSeconds) const;

    // Every load of the page starts the window afresh; it is over once 30 ticks have passed
    // without an installer, and one more.
    bool waitForStartupWindowEnd();

private:
    Checks& checks;
    juce::File screenshots;
    LiveViews liveViews;
    std::unique_ptr<EditorHost> hostPtr;
};

// The box of the row showing `text` in a list of the page, or an empty box.
juce::Rectangle<float> rowShowing (const std::vector<EditorPageState::Row>& rows, const juce::String& text);
} // namespace tb::e2e

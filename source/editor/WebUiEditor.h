#pragma once

#include "BrandPanel.h"
#include "BridgeScripts.h"
#include "PageValues.h"
#include "PageView.h"
#include "WindowViewability.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

class OptoProcessor;

// The plug-in's editor: one web view showing the editor page served from memory, the brand
// splash on the first open of an instance, and a 33 ms timer that pushes meters and values to
// the page. Gestures come back as "tbparam" events. The web views are made only once the editor
// is on screen: hosts make an editor and delete it at once to learn whether there is one, and a
// web view starts processes of its own. While the editor is off screen (its window hidden,
// minimised or kept closed by the host) it sleeps: nothing is pushed, and its web views are
// hidden, which tells their pages to stop drawing.
class WebUiEditor : public juce::AudioProcessorEditor,
                    public juce::Timer
{
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 512;
    static constexpr int kTimerMs = 33;
    // An editor asleep this long gives its web views back (their web engine's processes and
    // memory) and makes them anew when it is shown again: about a minute.
    static constexpr int kReleaseAfterTicks = 60000 / kTimerMs;
    // An ASSIST result the page glides in for 500 ms; one it has not reported back within 2 s
    // on screen it did not take.
    static constexpr int kProposalTicks = 2000 / kTimerMs;

    explicit WebUiEditor (OptoProcessor&, const tb::PageViewFactory& views = tb::webPageViews());
    ~WebUiEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    void timerCallback() override;

    void onParamFromJs (const juce::var& event);
    void syncUiFromParams();
    // Sends the page the parameters that changed since it was last told of them (by the host, a
    // restored state, anything but the page itself): every tick once the page holds its syncs.
    void followParameters();
    double vuRefDb() const;
    void openManual() const;
    void startAssist();
    void pollAssist();
    // The settings of an ASSIST result the page is gliding to, until it reports them back.
    struct Proposal
    {
        float inputGainDb = 0.0f;
        float peakReduction = 0.0f;
        float outputGainDb = 0.0f;
    };
    std::optional<Proposal> proposalInFlight() const noexcept { return proposal; }
    void adoptGlobalOs (bool force);
    void dismissSplash();

    static std::optional<tb::PageResource> provide (const juce::String& path);
    static juce::String jsQuote (const juce::String& text);
    static int osTokenToIndex (const juce::String& token);
    static juce::String osIndexToToken (const juce::String& choiceText);

    bool hasPageViews() const noexcept { return web != nullptr; }
    bool isPageRequested() const noexcept { return pageRequested; }
    bool isSplashShowing() const noexcept { return splashShowing; }
    bool isAsleep() const noexcept { return asleep; }
    // Ticks this editor has had on screen with its web views made.
    int ticksOnScreen() const noexcept { return openTicks; }
    tb::BrandPanel* splashPanel() const noexcept { return splash.get(); }

protected:
    // Whether the editor is in a window on screen: on a peer, showing, and in a window that the
    // window system says can be seen.
    virtual bool isOnScreen() const;

private:
    static constexpr int kNavigateByTick = 15;
    static constexpr int kSplashMaxTicks = 240;
    // While an analysis runs the page is told every 5 s that the run goes on, so that its own
    // give-up waits for the answer.
    static constexpr int kAnalysisNoticeTicks = 5000 / kTimerMs;

    void makeViewsIfOnScreen();
    void requestPage();
    void hideWebView();
    void showWebView();
    void openSplash();
    void sleep();
    void wake();
    void releaseViews();
    void pushMeters();
    void startupWindowStep();
    void onPageLoaded();
    void evaluate (const juce::String& script);
    void noteProposalReported (const char* paramId);
    void settleProposal();
    void setBool (const char* paramId, bool value);
    void setChoice (const char* paramId, int index);
    float rawValue (const char* paramId) const;
    tb::bridge::SyncValues currentValues() const;
    juce::AudioParameterChoice* choice (const char* paramId) const;

    OptoProcessor& processorRef;
    tb::PageViewFactory views;
    std::unique_ptr<tb::PageView> web; // none until the editor is first on screen
    int openTicks = 0;
    bool pageRequested = false;
    std::unique_ptr<tb::BrandPanel> splash;
    bool splashShowing = false;
    int injectTicks = 0;
    juce::String lastMeterPush;
    bool pageLoaded = false; // since the page was last requested
    int splashTicks = 0;
    int lastLinkGeneration = -1;
    mutable tb::WindowViewability viewability; // keeps its own window-system connection
    bool asleep = false;
    int asleepTicks = 0;
    int analysisTicks = 0;
    tb::bridge::PageValues pageValues;
    std::array<float, 11> lastRawValues{}; // the parameters followParameters() last looked at
    std::optional<Proposal> proposal; // sent to the page, not yet reported back by it
    int proposalReports = 0;          // a bit for each of the three knobs the page reported since
    int proposalTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebUiEditor)
};

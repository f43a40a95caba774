#include "WebUiEditor.h"

#include "../PluginProcessor.h"
#include "BridgeScripts.h"
#include "BridgeText.h"
#include "StartupWindow.h"

#include <BinaryData.h>
#include <SplashBinaryData.h>

#include <utility>

WebUiEditor::WebUiEditor (OptoProcessor& p, const tb::PageViewFactory& viewFactory)
    : AudioProcessorEditor (p)
    , processorRef (p)
    , views (viewFactory)
{
    setWantsKeyboardFocus (false);
    setSize (kWidth, kHeight);
    startTimer (kTimerMs);
    makeViewsIfOnScreen();
}

WebUiEditor::~WebUiEditor()
{
    stopTimer();
    settleProposal();
    splash.reset();
    web.reset();
}

bool WebUiEditor::isOnScreen() const
{
    const auto* peer = getPeer();
    return peer != nullptr && isShowing() && viewability.isViewable (*peer);
}

// The first time the editor is on screen: the web view, and the splash if this instance still
// owes it. Called whenever the editor may have come on screen, and on every tick, since a host
// that shows the window its editor sits in tells the editor nothing.
void WebUiEditor::makeViewsIfOnScreen()
{
    if (web != nullptr || ! isOnScreen())
        return;

    web = views ({"tbparam",
                  [] (const juce::String& path) { return provide (path); },
                  [this] (const juce::var& event) { onParamFromJs (event); },
                  [this] { onPageLoaded(); }});

    addAndMakeVisible (web->component());
    web->component().setWantsKeyboardFocus (false);
    web->component().setBounds (getLocalBounds());

    if (! processorRef.splashShown)
        openSplash();
    else
        requestPage();
}

void WebUiEditor::openSplash()
{
    processorRef.splashShown = true;
    splash = std::make_unique<tb::BrandPanel> (SplashBinaryData::TAMBRELL_Splash_embed_html,
                                               static_cast<size_t> (SplashBinaryData::TAMBRELL_Splash_embed_htmlSize),
                                               views);
    addAndMakeVisible (*splash);
    splash->setBounds (getLocalBounds());
    hideWebView();
    splashShowing = true;

    splash->dismissHandler = [this] { dismissSplash(); };
    splash->payload = tb::bridge::splashPayload (processorRef.getName(), tb::bridge::splashVersion (JucePlugin_VersionString));
    splash->pending = true;
    splash->navigateIfOnScreen();
    splash->flushIfReady();
}

// Some platforms' web views (Linux's, embedded as a native window) ignore a hidden flag and keep
// drawing over whatever lies in front of them; one taken out of the editor is unmapped.
void WebUiEditor::hideWebView()
{
    web->component().setVisible (false);
    removeChildComponent (&web->component());
}

void WebUiEditor::showWebView()
{
    addChildComponent (web->component(), 0);
    web->component().setVisible (true);
}

void WebUiEditor::parentHierarchyChanged()
{
    makeViewsIfOnScreen();
}

void WebUiEditor::visibilityChanged()
{
    makeViewsIfOnScreen();
}

void WebUiEditor::resized()
{
    if (web != nullptr)
        web->component().setBounds (getLocalBounds());

    if (splash != nullptr)
        splash->setBounds (getLocalBounds());

    makeViewsIfOnScreen();
}

void WebUiEditor::requestPage()
{
    pageRequested = true;
    pageLoaded = false;
    pageValues.clear();
    web->goToPage();
}

void WebUiEditor::timerCallback()
{
    makeViewsIfOnScreen();
    if (web == nullptr)
        return;

    if (! isOnScreen())
    {
        sleep();
        if (++asleepTicks >= kReleaseAfterTicks)
            releaseViews();
        return;
    }

    wake();

    if (splash != nullptr && splashTicks++ >= kSplashMaxTicks)
        dismissSplash();

    if (! pageRequested)
    {
        if (! splashShowing && openTicks >= kNavigateByTick)
            requestPage();

        ++openTicks;
        return;
    }

    pushMeters();
    followParameters();
    pollAssist();
    adoptGlobalOs (false);
    startupWindowStep();
    ++openTicks;
}

void WebUiEditor::sleep()
{
    if (std::exchange (asleep, true))
        return;

    asleepTicks = 0;

    if (splash != nullptr)
        splash->setAsleep (true);

    if (web->component().isVisible())
        hideWebView();
}

// Made again, as on the first show, once the editor is on screen: the page then starts from the
// current values through the start-up window. A splash still owed is not shown any more.
void WebUiEditor::releaseViews()
{
    settleProposal();
    splash.reset();
    splashShowing = false;
    splashTicks = 0;
    web.reset();
    pageRequested = false;
    pageLoaded = false;
    injectTicks = 0;
    lastMeterPush = {};
    asleep = false;
    asleepTicks = 0;
}

// Back on screen: the page shows the values as they are now, and the meters move again from this
// tick on.
void WebUiEditor::wake()
{
    if (! std::exchange (asleep, false))
        return;

    if (splash != nullptr && splashShowing)
        splash->setAsleep (false);

    // The page held its last reading while hidden; the next tick sends the current one whatever it is.
    lastMeterPush = {};

    if (! splashShowing)
    {
        showWebView();

        if (pageLoaded)
            syncUiFromParams();
    }
}

void WebUiEditor::dismissSplash()
{
    // The panel stays until the deletion posted below runs; a second dismissal meanwhile (the
    // page's own after the time-out's, or the page sending it twice) must not load the page again.
    if (splash == nullptr || ! splashShowing)
        return;

    splash->setVisible (false);
    splashShowing = false;
    splashTicks = 0;
    pageRequested = false;
    if (! asleep)
        showWebView();
    requestPage();
    injectTicks = 0;

    // Usually called from inside the panel's own event listener: the panel must outlive this call.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<WebUiEditor> (this)]
                                     {
                                         if (editor != nullptr)
                                             editor->splash.reset();
                                     });
}

void WebUiEditor::onPageLoaded()
{
    // The view loaded our page again (a reload, a Back, a view shown anew): that page starts from
    // its own defaults, so it needs its outlet and the values once more.
    if (pageRequested)
    {
        settleProposal();
        pageValues.clear();
        injectTicks = 0;
        pageLoaded = true;
    }
}

void WebUiEditor::evaluate (const juce::String& script)
{
    if (web != nullptr)
        web->evaluate (script);
}

void WebUiEditor::pushMeters()
{
    const double r = vuRefDb();
    auto script = tb::bridge::meterPushScript (tb::bridge::vuReading (processorRef.inDb.load(), r),
                                               tb::bridge::vuReading (processorRef.outDb.load(), r),
                                               processorRef.grDb.load());

    if (! tb::bridge::meterPushDue (injectTicks, script == lastMeterPush))
        return;

    lastMeterPush = std::move (script);
    evaluate (lastMeterPush);
}

void WebUiEditor::startupWindowStep()
{
    if (web == nullptr || ! web->component().isVisible())
        return;

    const auto step = tb::bridge::startupStepAt (injectTicks);

    if (step.installer)
        evaluate (tb::bridge::installerScript());
    if (step.styleFix)
        evaluate (tb::bridge::styleFixScript());
    if (step.fullSync)
    {
        syncUiFromParams();

        // A page opened during a run (its editor was closed meanwhile) starts idle.
        if (processorRef.assist.runState() == 1)
            evaluate (tb::bridge::assistListeningScript());
    }
    if (step.counts)
        ++injectTicks;
}

std::optional<tb::PageResource> WebUiEditor::provide (const juce::String& path)
{
    return tb::servePage (path, BinaryData::Varello_embed_html, static_cast<size_t> (BinaryData::Varello_embed_htmlSize));
}

juce::String WebUiEditor::jsQuote (const juce::String& text)
{
    return tb::bridge::jsQuote (text);
}

int WebUiEditor::osTokenToIndex (const juce::String& token)
{
    return tb::bridge::osTokenToIndex (token);
}

juce::String WebUiEditor::osIndexToToken (const juce::String& choiceText)
{
    return tb::bridge::osIndexToToken (choiceText);
}

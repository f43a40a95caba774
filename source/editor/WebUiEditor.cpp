#include "WebUiEditor.h"

#include "../DiagnosticLine.h"
#include "../Parameters.h"
#include "../PluginProcessor.h"
#include "../assist/AssistText.h"
#include "../oversampling/OsGlobalLink.h"
#include "../oversampling/OsRack.h"
#include "BridgeScripts.h"
#include "BridgeText.h"
#include "Manual.h"
#include "PageEvents.h"
#include "StartupWindow.h"

#include <BinaryData.h>
#include <SplashBinaryData.h>

#include <cstring>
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
    splash.reset();
    web.reset();
}

// The first time the editor is on screen: the web view, and the splash if this instance still
// owes it. Called whenever the editor may have come on screen, and on every tick, since a host
// that shows the window its editor sits in tells the editor nothing.
bool WebUiEditor::isOnScreen() const
{
    const auto* peer = getPeer();
    return peer != nullptr && isShowing() && viewability.isViewable (*peer);
}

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
    splash->payload = tb::bridge::splashPayload (processorRef.getName(), "V1.0");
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
    pollAssist();
    adoptGlobalOs (false);
    startupWindowStep();
    ++openTicks;
}

void WebUiEditor::sleep()
{
    if (std::exchange (asleep, true))
        return;

    if (splash != nullptr && splash->isVisible())
    {
        splash->setVisible (false);
        splashHiddenAsleep = true;
    }

    if (web->component().isVisible())
        hideWebView();
}

// Back on screen: the page shows the values as they are now, and the meters move again from this
// tick on.
void WebUiEditor::wake()
{
    if (! std::exchange (asleep, false))
        return;

    if (std::exchange (splashHiddenAsleep, false) && splash != nullptr && splashShowing)
        splash->setVisible (true);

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
    evaluate (tb::bridge::meterPushScript (tb::bridge::vuReading (processorRef.inDb.load(), r),
                                           tb::bridge::vuReading (processorRef.outDb.load(), r),
                                           processorRef.grDb.load()));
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

float WebUiEditor::rawValue (const char* paramId) const
{
    const auto* raw = processorRef.apvts.getRawParameterValue (paramId);
    return raw != nullptr ? raw->load() : 0.0f;
}

juce::AudioParameterChoice* WebUiEditor::choice (const char* paramId) const
{
    return dynamic_cast<juce::AudioParameterChoice*> (processorRef.apvts.getParameter (paramId));
}

double WebUiEditor::vuRefDb() const
{
    return tb::vuRefDbAt (static_cast<int> (rawValue (tb::ParamIds::vuRef)));
}

void WebUiEditor::syncUiFromParams()
{
    const auto choiceText = [] (const juce::AudioParameterChoice& c)
    { return c.choices[c.getIndex()]; };

    tb::bridge::SyncValues v;
    v.inputGain = rawValue (tb::ParamIds::inputGain);
    v.peakReduction = rawValue (tb::ParamIds::peakReduction);
    v.outputGain = rawValue (tb::ParamIds::outputGain);
    v.mixWetDry = rawValue (tb::ParamIds::mixWetDry);
    v.modeLimit = rawValue (tb::ParamIds::mode) > 0.5f;
    v.osGlobal = rawValue (tb::ParamIds::osGlobal) > 0.5f;
    v.helpTooltips = rawValue (tb::ParamIds::helpTooltips) > 0.5f;

    if (const auto* c = choice (tb::ParamIds::vuRef))
        v.vuRefDb = tb::vuRefDbAt (c->getIndex());
    if (const auto* c = choice (tb::ParamIds::assistDepth))
        v.assistDepth = c->getIndex();
    if (const auto* c = choice (tb::ParamIds::osLive))
        v.osLiveToken = osIndexToToken (choiceText (*c));
    if (const auto* c = choice (tb::ParamIds::osRender))
        v.osRenderToken = osIndexToToken (choiceText (*c));

    evaluate (tb::bridge::fullSyncScript (v));
}

void WebUiEditor::setBool (const char* paramId, bool value)
{
    if (auto* p = processorRef.apvts.getParameter (paramId))
        p->setValueNotifyingHost (value ? 1.0f : 0.0f);
}

void WebUiEditor::setChoice (const char* paramId, int index)
{
    if (auto* c = choice (paramId); c != nullptr && juce::isPositiveAndBelow (index, c->choices.size()))
        c->setValueNotifyingHost (c->convertTo0to1 (static_cast<float> (index)));
}

void WebUiEditor::onParamFromJs (const juce::var& event)
{
    using Kind = tb::bridge::ParamEvent::Kind;
    const auto e = tb::bridge::decodeParamEvent (event);

    switch (e.kind)
    {
        case Kind::setFloat:
            if (auto* p = processorRef.apvts.getParameter (e.paramId))
                p->setValueNotifyingHost (p->convertTo0to1 (e.number));
            break;

        case Kind::setBool:
            setBool (e.paramId, e.flag);
            break;

        case Kind::setChoice:
            setChoice (e.paramId, e.index);
            break;

        case Kind::setGlobal:
            setBool (e.paramId, e.flag);
            if (e.flag)
                adoptGlobalOs (true);
            break;

        case Kind::setOversampling:
        {
            setChoice (e.paramId, e.index);

            if (rawValue (tb::ParamIds::osGlobal) > 0.5f)
            {
                // The other factor comes from the shared pair, not from this instance's own
                // parameter, which may be stale when GLOBAL was switched on by a preset or the host.
                auto& link = tb::OsGlobalLink::instance();
                const auto& pair = tb::OsRack::global();

                if (std::strcmp (e.paramId, tb::ParamIds::osLive) == 0)
                    link.publish (e.index, pair.render.load());
                else
                    link.publish (pair.live.load(), e.index);
            }
            break;
        }

        case Kind::openManual:
            openManual();
            break;

        case Kind::assistRun:
            startAssist();
            break;

        case Kind::assistCancel:
            processorRef.cancelAssistRun();
            break;

        case Kind::ignore:
            break;
    }
}

void WebUiEditor::adoptGlobalOs (bool force)
{
    const int generation = tb::OsGlobalLink::instance().generation.load();

    if (! force && generation == lastLinkGeneration)
        return;

    lastLinkGeneration = generation;

    if (rawValue (tb::ParamIds::osGlobal) < 0.5f)
        return;

    const auto& pair = tb::OsRack::global();

    for (const auto& [paramId, stage] : {std::pair (tb::ParamIds::osLive, pair.live.load()),
                                         std::pair (tb::ParamIds::osRender, pair.render.load())})
        if (auto* c = choice (paramId); c != nullptr && c->getIndex() != stage)
            setChoice (paramId, stage);

    if (isVisible())
        syncUiFromParams();
}

void WebUiEditor::openManual() const
{
    const auto product = processorRef.getName();

    if (const auto file = tb::manual::locate (juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
                                              juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                                              product))
        file->startAsProcess();
    else
        tb::writeDiagnosticLine (tb::manual::missingLine (product));
}

void WebUiEditor::startAssist()
{
    processorRef.startAssistRun();
}

void WebUiEditor::pollAssist()
{
    if (! tb::bridge::mayPollAssist (injectTicks, pageLoaded))
        return;

    const auto poll = processorRef.pollAssistRun();

    switch (poll.kind)
    {
        case tb::AssistEngine::Poll::Kind::result:
        {
            if (const auto note = tb::assistLimitNote (poll.result); ! note.empty())
                tb::writeDiagnosticLine (tb::kAssistLogPrefix + juce::String (note));

            evaluate (tb::bridge::assistResultScript (poll.result.inputGainDb, poll.result.peakReduction, poll.result.outputGainDb));
            break;
        }

        case tb::AssistEngine::Poll::Kind::failure:
            evaluate (tb::bridge::assistIdleScript());
            tb::writeDiagnosticLine (tb::kAssistLogPrefix + juce::String (tb::assistFailureText (poll.failureCode)));
            break;

        case tb::AssistEngine::Poll::Kind::nothing:
            break;
    }
}

std::optional<juce::WebBrowserComponent::Resource> WebUiEditor::provide (const juce::String& path)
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

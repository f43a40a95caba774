// The values the editor exchanges with its processor: parameters to the page in a full sync,
// the page's gestures back into parameters, GLOBAL adoption and ASSIST's outcome.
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

#include <cstring>
#include <utility>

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

tb::bridge::SyncValues WebUiEditor::currentValues() const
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

    return v;
}

void WebUiEditor::syncUiFromParams()
{
    const auto entries = tb::bridge::syncEntries (currentValues());
    pageValues.told (entries);
    evaluate (tb::bridge::setParamsScript (entries));
}

void WebUiEditor::followParameters()
{
    if (! tb::bridge::pageIsSynced (injectTicks, pageLoaded))
        return;

    // Most ticks nothing has moved: eleven loads, and no text made.
    const char* const ids[] = {tb::ParamIds::inputGain, tb::ParamIds::peakReduction, tb::ParamIds::outputGain,
                               tb::ParamIds::mixWetDry, tb::ParamIds::mode, tb::ParamIds::osGlobal,
                               tb::ParamIds::helpTooltips, tb::ParamIds::vuRef, tb::ParamIds::assistDepth,
                               tb::ParamIds::osLive, tb::ParamIds::osRender};
    static_assert (std::size (ids) == std::tuple_size_v<decltype (lastRawValues)>);

    bool moved = false;
    for (size_t i = 0; i < std::size (ids); ++i)
    {
        const float value = rawValue (ids[i]);
        moved = moved || ! juce::exactlyEqual (value, lastRawValues[i]);
        lastRawValues[i] = value;
    }

    if (! moved)
        return;

    if (const auto changed = pageValues.changes (tb::bridge::syncEntries (currentValues())); ! changed.empty())
        evaluate (tb::bridge::setParamsScript (changed));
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
            noteProposalReported (e.paramId);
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
            proposal.reset();
            startAssist();
            break;

        case Kind::assistCancel:
            // Also during a glide: the user asked for nothing to be set.
            proposal.reset();
            processorRef.cancelAssistRun();
            break;

        case Kind::ignore:
            return;
    }

    // The page shows what its gesture set (a control it is dragging stays its own until the drag
    // ends): that value is not sent back to it.
    pageValues.reported (event.getProperty ("bind", {}).toString(), tb::bridge::syncEntries (currentValues()));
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

    if (proposal.has_value() && ++proposalTicks >= kProposalTicks)
    {
        // The page was not listening when the result came (nothing else keeps it from gliding).
        proposal.reset();
        tb::writeDiagnosticLine (tb::kAssistLogPrefix + juce::String ("the editor did not take the proposed settings"));
    }

    const bool wasAnalysing = processorRef.assist.analysing();
    const auto poll = processorRef.pollAssistRun();

    switch (poll.kind)
    {
        case tb::AssistEngine::Poll::Kind::result:
        {
            if (const auto note = tb::assistLimitNote (poll.result); ! note.empty())
                tb::writeDiagnosticLine (tb::kAssistLogPrefix + juce::String (note));

            const auto script = tb::bridge::assistResultScript (poll.result.inputGainDb, poll.result.peakReduction, poll.result.outputGainDb);

            // What the page glides to is what the script says, at two decimals.
            const auto sent = [] (float value) { return tb::bridge::fixed (value, 2).getFloatValue(); };
            proposal = Proposal{sent (poll.result.inputGainDb), sent (poll.result.peakReduction), sent (poll.result.outputGainDb)};
            proposalReports = 0;
            proposalTicks = 0;

            evaluate (script);
            break;
        }

        case tb::AssistEngine::Poll::Kind::failure:
            evaluate (tb::bridge::assistIdleScript());
            tb::writeDiagnosticLine (tb::kAssistLogPrefix + juce::String (tb::assistFailureText (poll.failureCode)));
            break;

        case tb::AssistEngine::Poll::Kind::nothing:
            // The recording is in and the analysis under way, which may take the page past its
            // give-up: tell it the run goes on, now and every few seconds until the answer.
            if (processorRef.assist.analysing())
            {
                if (! wasAnalysing || ++analysisTicks >= kAnalysisNoticeTicks)
                {
                    analysisTicks = 0;
                    evaluate (tb::bridge::assistListeningScript());
                }
            }
            break;
    }
}

// The page reports the three knobs, in order, at the end of its glide; a knob turned during the
// glide reports only itself.
void WebUiEditor::noteProposalReported (const char* paramId)
{
    if (! proposal.has_value())
        return;

    const char* const knobs[] = {tb::ParamIds::inputGain, tb::ParamIds::peakReduction, tb::ParamIds::outputGain};

    for (int i = 0; i < 3; ++i)
        if (std::strcmp (paramId, knobs[i]) == 0)
            proposalReports |= 1 << i;

    if (proposalReports == 0b111)
        proposal.reset();
}

// The page that was gliding to a result is going (the editor closes, its views are given back, or
// it was loaded anew) before it reported the settings: they are set here, as gestures the host
// records, so that the run's outcome is not lost.
void WebUiEditor::settleProposal()
{
    if (! proposal.has_value())
        return;

    const auto settings = *std::exchange (proposal, std::nullopt);

    for (const auto& [paramId, value] : {std::pair (tb::ParamIds::inputGain, settings.inputGainDb),
                                         std::pair (tb::ParamIds::peakReduction, settings.peakReduction),
                                         std::pair (tb::ParamIds::outputGain, settings.outputGainDb)})
    {
        if (auto* p = processorRef.apvts.getParameter (paramId))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (value));
            p->endChangeGesture();
        }
    }
}

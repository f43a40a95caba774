#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The scripts the native side evaluates in the editor page and the splash page. Each guards
// itself on the page's bridge object, so it does nothing on a page that is not there yet.
namespace tb::bridge
{
// Replaces the page's window.TB.onParam with the "tbparam" emitter and sends one "__warmup__".
juce::String installerScript();

// Makes the page fill the view edge to edge; replaces its own earlier copy.
juce::String styleFixScript();

// VU readings with one decimal, gain reduction (0 or negative) with two.
juce::String meterPushScript (float vuIn, float vuOut, float grDb);

// Everything one full parameter sync sends. A choice parameter the processor lacks is left out
// of the script (its std::optional empty).
struct SyncValues
{
    float inputGain = 0.0f;
    float peakReduction = 0.0f;
    float outputGain = 0.0f;
    float mixWetDry = 0.0f;
    bool modeLimit = false;
    bool osGlobal = false;
    bool helpTooltips = false;
    std::optional<int> vuRefDb;
    std::optional<int> assistDepth;
    std::optional<juce::String> osLiveToken;
    std::optional<juce::String> osRenderToken;
};

// One TB.setParam call of a sync: the page's bind key and the value as the script writes it.
struct SyncEntry
{
    const char* key;
    juce::String value;
};

// The calls of a full sync, in its order.
std::vector<SyncEntry> syncEntries (const SyncValues& values);

// "if(window.TB){TB.setParam(key,value);...}" for the entries, in order: all of them for a full
// sync, or those that changed.
juce::String setParamsScript (const std::vector<SyncEntry>& entries);

juce::String assistResultScript (float inputGainDb, float peakReduction, float outputGainDb);
juce::String assistIdleScript();
// For a page that opened while its instance's run was already under way (a closed editor's run):
// shows the run and lets the page take its result.
juce::String assistListeningScript();

// Splash page: removes the development rail, fixes the presentation and, once, wires
// window.TB.brand.onDismiss to the "tbbrand" emitter and reports "ready".
juce::String splashWiringScript();

// One call on window.TB.brand, such as "show('splash')".
juce::String splashCallScript (const juce::String& call);

// The version the splash's model line shows: "V", then the major and minor numbers of the
// product's version ("1.0.0" shows as "V1.0").
juce::String splashVersion (const juce::String& productVersion);

// The object literal the splash's setValues takes.
juce::String splashPayload (const juce::String& productName, const juce::String& version);
} // namespace tb::bridge

/*
 * Builds JavaScript source as strings for the editor and splash pages. Numbers are written with a
 * fixed count of decimals, and every script tests for the page objects it touches before using
 * them.
 */
#include "BridgeScripts.h"

#include "BridgeText.h"

namespace tb::bridge
{
juce::String installerScript()
{
    // The two guards are independent: the onParam hook needs window.TB, but the warm-up event
    // needs only the JUCE backend, so the warm-up can go out on a page without TB.
    return "if(window.TB){window.TB.onParam=function(b,v){window.__JUCE__.backend.emitEvent('tbparam',{bind:b,value:v});};}"
           "if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('tbparam',{bind:'__warmup__',value:0});";
}

juce::String styleFixScript()
{
    // Removing the element with id tb-embedfix before appending a new one keeps a single copy
    // however often the script runs.
    return "(function(){var o=document.getElementById('tb-embedfix');if(o)o.remove();var st=document.createElement('style');st.id='tb-embedfix';"
           "st.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;background:#000!important;}"
           "::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}:focus{outline:none!important;}"
           "div:has(> #op-root){margin:0!important;width:100%!important;overflow:hidden!important;background:#000!important;}"
           "#op-root{overflow:hidden!important;border-radius:0!important;box-shadow:none!important;clip-path:none!important;}';"
           "(document.head||document.documentElement).appendChild(st);})();";
}

juce::String meterPushScript (float vuIn, float vuOut, float grDb)
{
    return "if(window.TB){TB.setVU(" + fixed (vuIn, 1) + "," + fixed (vuOut, 1) + ");TB.setGR(" + fixed (grDb, 2) + ");}";
}

std::vector<SyncEntry> syncEntries (const SyncValues& v)
{
    const auto token = [] (const juce::String& t)
    { return "'" + t + "'"; };

    // Seven entries always come first, in this order, and the optional ones follow as vu.ref,
    // assist.intensity, os.live, os.render. Integers are written as plain numbers; tokens are
    // wrapped in single quotes so they arrive as strings, so a token x becomes 'x'.
    std::vector<SyncEntry> entries{{"input.gain", fixed (v.inputGain, 2)},
                                   {"peak.reduction", fixed (v.peakReduction, 2)},
                                   {"output.gain", fixed (v.outputGain, 2)},
                                   {"mix.wetdry", fixed (v.mixWetDry, 3)},
                                   {"mode.limit", boolText (v.modeLimit)},
                                   {"os.global", boolText (v.osGlobal)},
                                   {"help.tooltips", boolText (v.helpTooltips)}};

    if (v.vuRefDb)
        entries.push_back ({"vu.ref", juce::String (*v.vuRefDb)});
    if (v.assistDepth)
        entries.push_back ({"assist.intensity", juce::String (*v.assistDepth)});
    if (v.osLiveToken)
        entries.push_back ({"os.live", token (*v.osLiveToken)});
    if (v.osRenderToken)
        entries.push_back ({"os.render", token (*v.osRenderToken)});

    return entries;
}

juce::String setParamsScript (const std::vector<SyncEntry>& entries)
{
    juce::String script = "if(window.TB){";

    // An empty list gives "if(window.TB){}", which does nothing.
    for (const auto& e : entries)
        script << "TB.setParam('" << e.key << "'," << e.value << ");";

    return script + "}";
}

juce::String assistResultScript (float inputGainDb, float peakReduction, float outputGainDb)
{
    // The call needs TB.assistResult as well as TB, so a page without it skips the call.
    return "if(window.TB&&TB.assistResult)TB.assistResult({inputGain:" + fixed (inputGainDb, 2)
         + ",peakReduction:" + fixed (peakReduction, 2) + ",outputGain:" + fixed (outputGainDb, 2) + "});";
}

juce::String assistIdleScript()
{
    return "if(window.TB&&TB.setAssist)TB.setAssist('idle');";
}

juce::String assistListeningScript()
{
    return "if(window.TB&&TB.setAssist)TB.setAssist('listening');";
}

juce::String splashWiringScript()
{
    // Unlike styleFixScript, this adds the style only if it is absent. The rail removal repeats on
    // each run, but __tbWired makes the wiring and the "ready" emit happen once per page. A null
    // or undefined val is sent as an empty string.
    return "(function(){"
           "var rail=document.querySelector('[data-demo-only]');if(rail)rail.remove();"
           "if(!document.getElementById('tb-splashfix')){var st=document.createElement('style');st.id='tb-splashfix';"
           "st.textContent='html,body{margin:0!important;padding:0!important;overflow:hidden!important;background:#0A0B0C!important;}"
           "::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}';"
           "(document.head||document.documentElement).appendChild(st);}"
           "if(window.TB&&window.TB.brand&&!window.__tbWired){window.__tbWired=true;"
           "var emit=function(ev,val){if(window.__JUCE__&&window.__JUCE__.backend)"
           "window.__JUCE__.backend.emitEvent('tbbrand',{ev:ev,val:(val===null||val===undefined)?'':String(val)});};"
           "window.TB.brand.onDismiss=function(){emit('dismiss');};"
           "emit('ready');}"
           "})();";
}

juce::String splashCallScript (const juce::String& call)
{
    // The call is pasted verbatim after window.TB.brand., so it must be a complete expression such
    // as show('splash').
    return "if(window.TB&&window.TB.brand){window.TB.brand." + call + ";}";
}

juce::String splashVersion (const juce::String& productVersion)
{
    // StringArray returns an empty string for a missing part, which reads as 0: "2" gives "V2.0"
    // and "1.10.3" gives "V1.10".
    const auto parts = juce::StringArray::fromTokens (productVersion, ".", "");
    return "V" + juce::String (parts[0].getIntValue()) + "." + juce::String (parts[1].getIntValue());
}

juce::String splashPayload (const juce::String& productName, const juce::String& version)
{
    return "{productName:" + jsQuote (productName) + ",version:" + jsQuote (version) + "}";
}
} // namespace tb::bridge

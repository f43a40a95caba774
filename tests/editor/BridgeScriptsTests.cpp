/*
 * Checks the exact JavaScript text that the editor's bridge builds for meters, parameter sync,
 * assist and splash calls. Also checks the startup schedule, which decides on which tick each
 * script is sent and when an assist run may be polled. The expected strings pin number formats,
 * key order and guards, so any change to a script must be mirrored here.
 */
#include "FakePageView.h"
#include "editor/BridgeScripts.h"
#include "editor/StartupWindow.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tb::bridge;

TEST (BridgeScripts, MeterPushMatchesTheAgreedText)
{
    // VU values are written with one decimal and gain reduction with two; the second case shows a
    // NaN gain reduction sent as 0.00.
    EXPECT_EQ (meterPushScript (-3.4f, -5.1f, -4.27f), "if(window.TB){TB.setVU(-3.4,-5.1);TB.setGR(-4.27);}");
    EXPECT_EQ (meterPushScript (0.0f, 13.0f, std::numeric_limits<float>::quiet_NaN()), "if(window.TB){TB.setVU(0.0,13.0);TB.setGR(0.00);}");
}

TEST (BridgeScripts, FullSyncListsEveryKeyInOrder)
{
    SyncValues v;
    v.inputGain = 1.5f;
    v.peakReduction = 30.0f;
    v.outputGain = 0.0f;
    v.mixWetDry = 1.0f;
    v.helpTooltips = true;
    v.vuRefDb = -18;
    v.assistDepth = 1;
    v.osLiveToken = juce::String ("Off");
    v.osRenderToken = utf8 ("4×");

    // Gains and peak reduction get two decimals, the mix three, switches true or false, and each
    // choice that is set follows the fixed keys.
    EXPECT_EQ (setParamsScript (syncEntries (v)),
               utf8 ("if(window.TB){TB.setParam('input.gain',1.50);TB.setParam('peak.reduction',30.00);TB.setParam('output.gain',0.00);"
                     "TB.setParam('mix.wetdry',1.000);TB.setParam('mode.limit',false);TB.setParam('os.global',false);"
                     "TB.setParam('help.tooltips',true);TB.setParam('vu.ref',-18);TB.setParam('assist.intensity',1);"
                     "TB.setParam('os.live','Off');TB.setParam('os.render','4×');}"));
}

TEST (BridgeScripts, FullSyncLeavesOutMissingChoicesAndSendsNonFiniteAsZero)
{
    SyncValues v;
    v.inputGain = std::numeric_limits<float>::infinity();
    v.peakReduction = -0.0f;
    v.mixWetDry = 0.25f;
    v.modeLimit = true;
    v.osGlobal = true;

    // Infinity is sent as 0.00 while -0.0 keeps its sign; with vu.ref, assist and the oversampling
    // tokens unset, their keys are left out.
    EXPECT_EQ (setParamsScript (syncEntries (v)),
               "if(window.TB){TB.setParam('input.gain',0.00);TB.setParam('peak.reduction',-0.00);TB.setParam('output.gain',0.00);"
               "TB.setParam('mix.wetdry',0.250);TB.setParam('mode.limit',true);TB.setParam('os.global',true);"
               "TB.setParam('help.tooltips',false);}");
}

TEST (BridgeScripts, AssistScripts)
{
    // The expected text shows 42.345 as 42.35 and infinity as 0.00.
    EXPECT_EQ (assistResultScript (-1.01f, 42.345f, 2.0f),
               "if(window.TB&&TB.assistResult)TB.assistResult({inputGain:-1.01,peakReduction:42.35,outputGain:2.00});");
    EXPECT_EQ (assistResultScript (std::numeric_limits<float>::infinity(), 0.0f, -0.0f),
               "if(window.TB&&TB.assistResult)TB.assistResult({inputGain:0.00,peakReduction:0.00,outputGain:-0.00});");
    EXPECT_EQ (assistListeningScript(), "if(window.TB&&TB.setAssist)TB.setAssist('listening');");
    EXPECT_EQ (assistIdleScript(), "if(window.TB&&TB.setAssist)TB.setAssist('idle');");
}

TEST (BridgeScripts, SplashCallsAndPayload)
{
    EXPECT_EQ (splashPayload ("VARELLO", "V1.0"), "{productName:\"VARELLO\",version:\"V1.0\"}");
    // Quotes and backslashes are escaped and a newline becomes a space; splashVersion keeps only
    // major and minor, adding .0 when there is no minor.
    EXPECT_EQ (splashPayload ("A \"B\"\nC", "\\"), "{productName:\"A \\\"B\\\" C\",version:\"\\\\\"}");
    EXPECT_EQ (splashVersion ("1.0.0"), "V1.0");
    EXPECT_EQ (splashVersion ("2.13.4"), "V2.13");
    EXPECT_EQ (splashVersion ("3"), "V3.0");
    EXPECT_EQ (splashCallScript ("show('splash')"), "if(window.TB&&window.TB.brand){window.TB.brand.show('splash');}");
}

TEST (BridgeScripts, InstallerAndFixesGuardThemselves)
{
    // Only the ends are pinned, so the scripts' bodies can change without breaking this test.
    EXPECT_TRUE (installerScript().startsWith ("if(window.TB){window.TB.onParam=function(b,v){window.__JUCE__.backend.emitEvent('tbparam',{bind:b,value:v});};}"));
    EXPECT_TRUE (installerScript().endsWith ("if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emitEvent('tbparam',{bind:'__warmup__',value:0});"));
    EXPECT_TRUE (styleFixScript().contains ("st.id='tb-embedfix'"));
    EXPECT_TRUE (splashWiringScript().startsWith ("(function(){"));
    EXPECT_TRUE (splashWiringScript().endsWith ("})();"));
}

TEST (StartupWindow, TickTable)
{
    // Each row covers ticks first to last inclusive and gives the steps expected on every one of
    // them.
    const struct
    {
        int first, last;
        bool installer, styleFix, fullSync, counts;
    } rows[] = {
        {0, 3, true, true, false, true},
        {4, 30, true, true, true, true},
        {31, 44, true, true, false, true},
        {45, 59, true, false, false, true},
        {60, 89, false, false, false, true},
        {90, 200, false, false, false, false},
    };

    int installers = 0, fixes = 0, syncs = 0;

    for (const auto& row : rows)
        for (int t = row.first; t <= row.last; ++t)
        {
            const auto s = startupStepAt (t);
            EXPECT_EQ (s.installer, row.installer) << t;
            EXPECT_EQ (s.styleFix, row.styleFix) << t;
            EXPECT_EQ (s.fullSync, row.fullSync) << t;
            EXPECT_EQ (s.counts, row.counts) << t;
            installers += s.installer;
            fixes += s.styleFix;
            syncs += s.fullSync;
        }

    // Totals from the rows: installer on ticks 0 to 59 (60), style fix on 0 to 44 (45), and full
    // sync on 4 to 30 (27).
    EXPECT_EQ (installers, 60);
    EXPECT_EQ (fixes, 45);
    EXPECT_EQ (syncs, 27);
}

// A run's outcome waits for a loaded page that has had its syncs, or for the window's end.
TEST (StartupWindow, AssistIsPolledOnlyWhenThePageCanTakeTheOutcome)
{
    // The rows fit polling from tick 31 once the page has loaded, and from tick 90 whether it has
    // loaded or not.
    const struct
    {
        int ticks;
        bool pageLoaded, polled;
    } rows[] = {
        {0, false, false}, {0, true, false}, {30, true, false}, {31, true, true},
        {31, false, false}, {89, false, false}, {90, false, true}, {200, true, true},
    };

    for (const auto& row : rows)
        EXPECT_EQ (mayPollAssist (row.ticks, row.pageLoaded), row.polled) << row.ticks << (row.pageLoaded ? " loaded" : "");
}

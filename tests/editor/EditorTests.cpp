/*
 * Drives the web-view editor through a fixture whose timers are stopped, so every tick is a call
 * made by hand, and checks the scripts the fake view collected. The tests cover the page resource
 * served to the view and when web views are made, hidden and given back. They also cover what the
 * start-up window sends, meter and parameter pushes, and gestures that come from the page. Others
 * check the process-wide oversampling pair shared between instances, and how an assist run's
 * outcome reaches a page or the processor while editors sleep, close or reopen.
 */
#include "EditorFixture.h"
#include "Parameters.h"
#include "editor/Manual.h"
#include "editor/StartupWindow.h"
#include "../support/MessageLoop.h"
#include "oversampling/OsGlobalLink.h"
#include "oversampling/OsRack.h"

#include <BinaryData.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace id = tb::ParamIds;

TEST (EditorProvider, ServesAFreshCopyOfThePageForDotlessPaths)
{
    // Any path whose last segment has no dot gets the whole embedded page as HTML; a dot in an
    // earlier segment, as in "a.b/c", does not matter.
    for (const auto* path : {"", "/", "/anything", "/a/b", "a.b/c"})
    {
        const auto r = WebUiEditor::provide (path);
        ASSERT_TRUE (r.has_value()) << path;
        EXPECT_EQ (r->mimeType, "text/html");
        ASSERT_EQ (r->data.size(), static_cast<size_t> (BinaryData::Varello_embed_htmlSize));
        EXPECT_EQ (std::memcmp (r->data.data(), BinaryData::Varello_embed_html, r->data.size()), 0);
    }

    // A dot anywhere in the last segment, including a trailing or leading one, means no resource
    // is served.
    for (const auto* path : {"/index.html", "/x/y.css", "/favicon.ico", "file.", "/a/.hidden"})
        EXPECT_FALSE (WebUiEditor::provide (path).has_value()) << path;

    // Overwriting the first byte of one answer must not show up in the next answer, so each call
    // hands out its own copy of the bytes.
    auto first = WebUiEditor::provide ("/");
    first->data[0] = std::byte{0x21};
    EXPECT_EQ (WebUiEditor::provide ("/")->data[0], static_cast<std::byte> (BinaryData::Varello_embed_html[0]));
}

TEST_F (EditorFixture, HasTheFixedSizeAndTheViewCoversIt)
{
    open();
    EXPECT_EQ (editor->getWidth(), 1024);
    EXPECT_EQ (editor->getHeight(), 512);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (views.editor->view.getBounds(), juce::Rectangle<int> (0, 0, 1024, 512));
    EXPECT_FALSE (editor->getWantsKeyboardFocus());
    EXPECT_FALSE (views.editor->view.getWantsKeyboardFocus());
}

// Hosts make an editor and delete it at once to learn whether there is one. Until the editor is on
// screen there is no web view, and the splash stays owed to the editor that is shown.
TEST_F (EditorFixture, AnEditorNeverOnScreenMakesNoWebViewAndLeavesTheSplashOwed)
{
    processor.splashShown = false;
    // Three probe cycles: each editor is made, ticked once and destroyed without ever being
    // visible.
    for (int probe = 0; probe < 3; ++probe)
    {
        editor = std::make_unique<ShownEditor> (processor, views.factory());
        editor->timerCallback();
        EXPECT_FALSE (editor->hasPageViews());
        editor.reset();
    }
    // The factory was never asked for a view, and the splash is still owed to a later editor.
    EXPECT_EQ (views.editor, nullptr);
    EXPECT_EQ (views.splash, nullptr);
    EXPECT_FALSE (processor.splashShown);

    // Made, then shown a while later: the views, the splash and its navigation come then.
    editor = std::make_unique<ShownEditor> (processor, views.factory());
    editor->stopTimer();
    // Ticks alone make no views while the editor is invisible. Becoming visible does, and the
    // splash then takes its turn before the page is requested.
    tick (20);
    EXPECT_FALSE (editor->hasPageViews());
    editor->setVisible (true);
    ASSERT_TRUE (editor->hasPageViews());
    ASSERT_NE (views.splash, nullptr);
    EXPECT_TRUE (editor->isSplashShowing());
    EXPECT_TRUE (processor.splashShown);
    EXPECT_FALSE (editor->isPageRequested());
}

// Without a splash the page is requested as soon as the editor is on screen.
TEST_F (EditorFixture, AnEditorOnScreenRequestsThePageAtOnceAndOnlyOnce)
{
    open();
    ASSERT_TRUE (editor->hasPageViews());
    EXPECT_TRUE (editor->isPageRequested());
    // Exactly one navigation and no script before the first tick. Thirty later ticks do not
    // navigate again.
    EXPECT_EQ (views.editor->navigations, 1);
    EXPECT_TRUE (views.editor->scripts.isEmpty());

    tick (30);
    EXPECT_EQ (views.editor->navigations, 1);
}

TEST_F (EditorFixture, StartUpWindowSendsOutletFixAndSyncsThenOnlyMeters)
{
    openOnPage();
    // These 100 ticks cover the whole start-up window and some ticks after it.
    tick (100);

    // The readings stay the same here, so they are not sent again once the window is over.
    EXPECT_EQ (scriptsStartingWith (kMeters), tb::bridge::kStartupWindowTicks);
    // Expected counts over the window: the installer in 60 ticks, the style fix in 45 and full
    // syncs in 27.
    EXPECT_EQ (scriptsStartingWith (kInstaller), 60);
    EXPECT_EQ (scriptsStartingWith (kStyleFix), 45);
    EXPECT_EQ (scriptsStartingWith (kSync), 27);

    // Each tick starts with the meters; the first sync comes in the fifth tick, the last in the 31st.
    EXPECT_TRUE (views.editor->scripts[0].startsWith (kMeters));
    // The step counter rises at each meters script, and every tick begins with one, so a script's
    // step is its zero-based tick. A sync in the fifth tick therefore records 4.
    int step = -1, firstSyncStep = -1, lastSyncStep = -1;
    for (const auto& s : views.editor->scripts)
    {
        step += s.startsWith (kMeters) ? 1 : 0;
        if (s.startsWith (kSync))
        {
            firstSyncStep = firstSyncStep < 0 ? step : firstSyncStep;
            lastSyncStep = step;
        }
    }
    EXPECT_EQ (firstSyncStep, 4);
    EXPECT_EQ (lastSyncStep, 30);
}

// A host hides the editor's window, or minimises it, or keeps it closed: the editor pushes
// nothing and hides its web view, so that the page stops drawing. Shown again, the page gets the
// values as they are now and the meters in the same tick.
TEST_F (EditorFixture, AnEditorOffScreenSleepsAndWakesWithTheCurrentValues)
{
    openOnPage();
    // The page reports it has loaded. The ticks then run 10 past the window, so from here on only
    // changed values are sent.
    views.editor->finishLoading();
    // Past the start-up window, where an unchanged reading is sent only to a page that woke.
    tick (tb::bridge::kStartupWindowTicks + 10);

    editor->setVisible (false);
    // One tick after hiding is enough for the editor to notice and go to sleep.
    tick();
    EXPECT_TRUE (editor->isAsleep());
    EXPECT_FALSE (views.editor->view.isVisible());

    views.editor->scripts.clear();
    // A change made while asleep must produce no script at all during the next thirty ticks.
    setPlain (tb::ParamIds::inputGain, 6.0f);
    tick (30);
    EXPECT_TRUE (views.editor->scripts.isEmpty()) << views.editor->scripts.joinIntoString ("\n");

    editor->setVisible (true);
    tick();
    EXPECT_FALSE (editor->isAsleep());
    EXPECT_TRUE (views.editor->view.isVisible());
    // On waking, a single tick brings one meters script and one sync that already carries 6.00.
    EXPECT_EQ (scriptsStartingWith (kMeters), 1);
    ASSERT_EQ (scriptsStartingWith (kSync), 1);
    EXPECT_TRUE (views.editor->scripts.joinIntoString ("").contains ("TB.setParam('input.gain',6.00);"));
}

// The splash's own time-out or dismissal while the window is hidden leaves the editor's view
// hidden until the window shows again.
TEST_F (EditorFixture, ASplashEndedWhileAsleepShowsThePageOnlyOnWaking)
{
    open (true);
    ASSERT_TRUE (editor->isSplashShowing());

    editor->setVisible (false);
    tick();
    ASSERT_TRUE (editor->isAsleep());
    views.splash->emit (brandEvent ("dismiss"));
    EXPECT_FALSE (editor->isSplashShowing());
    EXPECT_FALSE (views.editor->view.isVisible());

    editor->setVisible (true);
    tick();
    EXPECT_TRUE (views.editor->view.isVisible());
}

// Hidden for a minute, the editor gives its web views back; shown again, it makes a new one that
// loads the page and gets the values as they are then. A splash still owed is not shown any more.
TEST_F (EditorFixture, AnEditorAsleepForAMinuteGivesItsViewsBackAndMakesThemAnewWhenShown)
{
    for (const bool withSplash : {false, true})
    {
        SCOPED_TRACE (withSplash ? "splash up" : "page up");
        open (withSplash);
        if (! withSplash)
            views.editor->finishLoading();

        editor->setVisible (false);
        // One tick short of the release limit the view still exists; the next tick releases it,
        // along with any splash.
        tick (WebUiEditor::kReleaseAfterTicks - 1);
        EXPECT_TRUE (views.editorExists());

        tick();
        EXPECT_FALSE (editor->hasPageViews());
        EXPECT_FALSE (views.editorExists());
        EXPECT_FALSE (views.splashExists());

        // This value changes while no views exist, so the new page can only learn it from a sync
        // after loading.
        setPlain (tb::ParamIds::peakReduction, 71.0f);
        editor->setVisible (true);
        tick();
        ASSERT_TRUE (views.editorExists());
        // A splash that was owed or showing when the views were released is not made again.
        EXPECT_FALSE (views.splashExists());
        EXPECT_EQ (views.editor->navigations, 1);
        EXPECT_TRUE (views.editor->view.isVisible());

        views.editor->finishLoading();
        tick (tb::bridge::kStartupWindowTicks);
        EXPECT_TRUE (views.editor->scripts.joinIntoString ("").contains ("TB.setParam('peak.reduction',71.00);"));
    }
}

TEST_F (EditorFixture, StartUpWindowCountsOnlyWhileTheViewIsVisible)
{
    openOnPage();
    // Only the web view is hidden, not the editor: meters still go out on every tick, but the
    // start-up window does not begin counting.
    views.editor->view.setVisible (false);
    tick (100);
    EXPECT_EQ (scriptsStartingWith (kMeters), 100);
    EXPECT_EQ (scriptsStartingWith (kInstaller), 0);

    // Once the view is visible, the window runs in full and gives the same counts as a view shown
    // from the start.
    views.editor->view.setVisible (true);
    tick (100);
    EXPECT_EQ (scriptsStartingWith (kInstaller), 60);
    EXPECT_EQ (scriptsStartingWith (kSync), 27);
}

TEST_F (EditorFixture, APageReloadedAfterTheWindowGetsItsOutletAndValuesAgain)
{
    openOnPage();
    // 120 ticks leave the window behind, so the next ten ticks carry no installer.
    tick (120);
    views.editor->scripts.clear();
    tick (10);
    EXPECT_EQ (scriptsStartingWith (kInstaller), 0);

    setPlain (id::inputGain, 6.5f);
    // A second load restarts the window: 31 ticks send the installer on every tick and give 27
    // syncs, carrying the value set before the reload.
    views.editor->finishLoading();
    tick (31);
    EXPECT_EQ (scriptsStartingWith (kInstaller), 31);
    EXPECT_EQ (scriptsStartingWith (kSync), 27);
    EXPECT_TRUE (views.editor->scripts.joinIntoString ("\n").contains ("TB.setParam('input.gain',6.50);"));

    // Gestures from the reloaded page still reach the parameter.
    gesture ("input.gain", -3.5);
    EXPECT_FLOAT_EQ (raw (id::inputGain), -3.5f);
}

TEST_F (EditorFixture, MeterPushReadsTheMetersAgainstTheReference)
{
    openOnPage();
    processor.inDb.store (-21.0f);
    processor.outDb.store (-8.0f);
    processor.grDb.store (-4.2f);
    // With the default reference of -18 dB, input -21 reads 0.0 and output -8 reads 13.0. Gain
    // reduction goes out as -4.20 with two decimals.
    tick();
    EXPECT_EQ (views.editor->scripts[0], "if(window.TB){TB.setVU(0.0,13.0);TB.setGR(-4.20);}");

    // Reference index 2 is -24 dB. A silent input reads 0.0, a -40 dB output reads -13.0 and a NaN
    // gain reduction goes out as 0.00.
    setPlain (id::vuRef, 2.0f);
    processor.inDb.store (-std::numeric_limits<float>::infinity());
    processor.outDb.store (-40.0f);
    processor.grDb.store (std::numeric_limits<float>::quiet_NaN());
    views.editor->scripts.clear();
    tick();
    EXPECT_EQ (views.editor->scripts[0], "if(window.TB){TB.setVU(0.0,-13.0);TB.setGR(0.00);}");
    EXPECT_EQ (editor->vuRefDb(), -24.0);
}

// Each script costs the web view a relay and an evaluation: once the page has surely taken a
// reading, a reading that has not changed is not sent again, until a reloaded page needs it.
TEST_F (EditorFixture, AnUnchangedReadingIsSentOnlyDuringTheStartupWindow)
{
    openOnPage();
    processor.inDb.store (-30.0f);
    // Meters go out on every tick of the window even though no reading changes.
    tick (tb::bridge::kStartupWindowTicks);
    EXPECT_EQ (scriptsStartingWith (kMeters), tb::bridge::kStartupWindowTicks);

    views.editor->scripts.clear();
    tick (30);
    EXPECT_EQ (scriptsStartingWith (kMeters), 0);

    // One changed reading brings exactly one meters script in thirty ticks, ending with the new
    // gain reduction.
    processor.grDb.store (-3.0f);
    tick (30);
    EXPECT_EQ (scriptsStartingWith (kMeters), 1);
    EXPECT_TRUE (views.editor->scripts.strings.getLast().endsWith ("TB.setGR(-3.00);}"));

    views.editor->scripts.clear();
    // A reload restarts the per-tick meter sends.
    views.editor->finishLoading();
    tick (10);
    EXPECT_EQ (scriptsStartingWith (kMeters), 10);
}

TEST_F (EditorFixture, FullSyncCarriesTheProcessorsValues)
{
    openOnPage();
    setPlain (id::inputGain, 1.5f);
    setPlain (id::osRender, 7.0f);
    setPlain (id::osLive, 0.0f);
    setPlain (id::vuRef, 1.0f);
    setPlain (id::assistDepth, 2.0f);
    setPlain (id::mode, 1.0f);
    setPlain (id::mixWetDry, 0.5f);
    // Every parameter goes into one script in a fixed order; the untouched ones carry their
    // defaults, such as peak.reduction 30.00.
    editor->syncUiFromParams();

    // Gains carry two decimals and the mix three. osRender index 7 reads 128× and osLive 0 reads
    // Off, vuRef index 1 is -21, and mode 1 is true.
    EXPECT_EQ (views.editor->scripts.strings.getLast(),
               utf8 ("if(window.TB){TB.setParam('input.gain',1.50);TB.setParam('peak.reduction',30.00);TB.setParam('output.gain',0.00);"
                     "TB.setParam('mix.wetdry',0.500);TB.setParam('mode.limit',true);TB.setParam('os.global',false);"
                     "TB.setParam('help.tooltips',false);TB.setParam('vu.ref',-21);TB.setParam('assist.intensity',2);"
                     "TB.setParam('os.live','Off');TB.setParam('os.render','128×');}"));
}

namespace
{
// Counts what the host hears of parameter changes.
struct HostEar : juce::AudioProcessorListener
{
    // Value changes and gesture brackets are counted separately. The test expects the first count
    // to grow and the second to stay at zero.
    int changes = 0, gestures = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
};
} // namespace

TEST_F (EditorFixture, GesturesSetTheParametersAndTellTheHostWithoutGestureBrackets)
{
    openOnPage();
    HostEar ear;
    processor.addListener (&ear);

    const struct
    {
        const char* bind;
        juce::var value;
        const char* paramId;
        float plain;
    } cases[] = {
        {"input.gain", 3.5, id::inputGain, 3.5f},
        {"input.gain", 99.0, id::inputGain, 24.0f},
        {"input.gain", "loud", id::inputGain, 0.0f},
        {"output.gain", -30.0, id::outputGain, -24.0f},
        {"peak.reduction", 42.34, id::peakReduction, 42.3f},
        {"peak.reduction", "much", id::peakReduction, 0.0f},
        {"mix.wetdry", 0.25, id::mixWetDry, 0.25f},
        {"mode.limit", true, id::mode, 1.0f},
        {"mode.limit", 0, id::mode, 0.0f},
        {"help.tooltips", true, id::helpTooltips, 1.0f},
        {"vu.ref", -24, id::vuRef, 2.0f},
        {"vu.ref", -20, id::vuRef, 2.0f},
        {"vu.ref", "-27", id::vuRef, 3.0f},
        {"os.render", utf8 ("128×"), id::osRender, 7.0f},
        {"os.live", utf8 ("4×"), id::osLive, 2.0f},
        {"os.live", "Off", id::osLive, 0.0f},
        {"os.live", utf8 ("32×"), id::osLive, 0.0f},
        {"assist.intensity", "AGGRESSIVE", id::assistDepth, 2.0f},
        {"assist.intensity", "mild", id::assistDepth, 0.0f},
        {"Input.Gain", 12.0, id::inputGain, 0.0f},
        {"skin", 12.0, id::inputGain, 0.0f},
        {"__warmup__", 12.0, id::inputGain, 0.0f},
    };

    // The cases run in order, and each checks the value left by its gesture. 99 and -30 clamp to
    // ±24, text on a gain writes 0, and 42.34 becomes 42.3. Binds that are unknown or differ only
    // in case leave input.gain at the 0 that the text case left.
    for (const auto& c : cases)
    {
        gesture (c.bind, c.value);
        EXPECT_NEAR (raw (c.paramId), c.plain, 1.0e-4f) << c.bind << " = " << c.value.toString();
    }

    // Page gestures reach the host as value changes with no begin and end brackets.
    EXPECT_GT (ear.changes, 0);
    EXPECT_EQ (ear.gestures, 0);
    processor.removeListener (&ear);
}

TEST_F (EditorFixture, CancelEndsTheRunSilently)
{
    openOnPage();
    // The run is started directly on the processor and cancelled from the page: the recording
    // stops listening and the run state returns to 0.
    processor.startAssistRun();
    gesture ("assist.cancel", 1);
    EXPECT_FALSE (processor.assist.recording().listening());
    EXPECT_EQ (processor.assist.runState(), 0);
}

TEST_F (EditorFixture, ManualButtonReportsAMissingManualOnStandardError)
{
    const auto name = processor.getName();
    // The test skips when a manual is found under shared or user application data, since the
    // button would then find it instead of reporting.
    for (auto type : {juce::File::commonApplicationDataDirectory, juce::File::userApplicationDataDirectory})
        if (tb::manual::candidateBelow (juce::File::getSpecialLocation (type), name).exists())
            GTEST_SKIP() << "a manual is installed on this machine";

    openOnPage();
    testing::internal::CaptureStderr();
    // Both a false and a numeric value trigger the report, one line each.
    gesture ("help.manual", false);
    gesture ("help.manual", 1);
    EXPECT_EQ (testing::internal::GetCapturedStderr(),
               "TAMBRELL: no local manual found (VARELLO User Manual.pdf)\n"
               "TAMBRELL: no local manual found (VARELLO User Manual.pdf)\n");
}

TEST_F (EditorFixture, WithGlobalOnAChoiceIsPublishedWithTheOtherFactorOfTheSharedPair)
{
    openOnPage();
    auto& pair = tb::OsRack::global();
    auto& link = tb::OsGlobalLink::instance();
    // The shared pair holds live 2 and render 7, and the instance's render parameter is set to 4
    // so that it disagrees with the pair.
    pair.live.store (2);
    pair.render.store (7);
    setPlain (id::osGlobal, 1.0f);
    setPlain (id::osRender, 4.0f); // stale: differs from the shared pair

    const int before = link.generation.load();
    // Changing live publishes live 3 with the pair's render 7, not the instance's 4, and bumps the
    // generation once.
    gesture ("os.live", utf8 ("8×"));
    EXPECT_EQ (raw (id::osLive), 3.0f);
    EXPECT_EQ (pair.live.load(), 3);
    EXPECT_EQ (pair.render.load(), 7);
    EXPECT_EQ (link.generation.load(), before + 1);

    // Changing render publishes it together with the live 3 published just before, and the
    // generation rises once more.
    gesture ("os.render", utf8 ("8×"));
    EXPECT_EQ (pair.live.load(), 3);
    EXPECT_EQ (pair.render.load(), 3);
    EXPECT_EQ (link.generation.load(), before + 2);
}

TEST_F (EditorFixture, WithGlobalOffChoicesStayWithTheInstance)
{
    openOnPage();
    auto& pair = tb::OsRack::global();
    pair.live.store (2);
    pair.render.store (4);
    const int before = tb::OsGlobalLink::instance().generation.load();

    gesture ("os.render", utf8 ("8×"));
    // With global off, the gestures set only this instance: the pair and the generation stay
    // untouched.
    gesture ("os.live", "Off");
    EXPECT_EQ (raw (id::osRender), 3.0f);
    EXPECT_EQ (raw (id::osLive), 0.0f);
    EXPECT_EQ (pair.live.load(), 2);
    EXPECT_EQ (pair.render.load(), 4);
    EXPECT_EQ (tb::OsGlobalLink::instance().generation.load(), before);
}

TEST_F (EditorFixture, SwitchingGlobalOnAdoptsTheSharedPairAtOnceAndOffKeepsIt)
{
    openOnPage();
    tick (100);
    auto& pair = tb::OsRack::global();
    pair.live.store (1);
    pair.render.store (6);
    views.editor->scripts.clear();

    // Turning global on copies the pair (1, 6) into the parameters at once and sends one sync,
    // because the page did not choose those values.
    gesture ("os.global", true);
    EXPECT_EQ (raw (id::osGlobal), 1.0f);
    EXPECT_EQ (raw (id::osLive), 1.0f);
    EXPECT_EQ (raw (id::osRender), 6.0f);
    EXPECT_EQ (scriptsStartingWith (kSync), 1);

    // Turning global off keeps the adopted values and sends no further sync.
    gesture ("os.global", false);
    EXPECT_EQ (raw (id::osGlobal), 0.0f);
    EXPECT_EQ (raw (id::osLive), 1.0f);
    EXPECT_EQ (raw (id::osRender), 6.0f);
    EXPECT_EQ (scriptsStartingWith (kSync), 1);
}

TEST_F (EditorFixture, ASharedPairOutOfRangeLeavesTheParameterAlone)
{
    openOnPage();
    tick (100);
    auto& pair = tb::OsRack::global();
    // Live 9 lies outside the choices, so adoption leaves osLive at 1 while render 5 is still
    // taken.
    pair.live.store (9);
    pair.render.store (5);
    setPlain (id::osLive, 1.0f);

    gesture ("os.global", true);
    EXPECT_EQ (raw (id::osLive), 1.0f);
    EXPECT_EQ (raw (id::osRender), 5.0f);
    // The pair is process-wide, so live is put back inside the range before the test ends.
    pair.live.store (2);
}

TEST (EditorGlobal, TwoEditorsOfOneProcessConvergeWithinOneTick)
{
    OptoProcessor first, second;
    FakeViews firstViews, secondViews;
    // Both splashes count as shown, so each editor goes straight to its page.
    first.splashShown = second.splashShown = true;
    ShownEditor a (first, firstViews.factory());
    ShownEditor b (second, secondViews.factory());

    for (auto* e : {&a, &b})
    {
        e->stopTimer();
        e->setVisible (true);
        // 100 ticks per editor leave both start-up windows behind.
        for (int i = 0; i < 100; ++i)
            e->timerCallback();
    }

    for (auto* p : {&first, &second})
        p->apvts.getParameter (tb::ParamIds::osGlobal)->setValueNotifyingHost (1.0f);

    firstViews.editor->emit (pageEvent ("os.global", true));
    secondViews.editor->emit (pageEvent ("os.global", true));
    // b ticks once after its own switch, then its scripts are cleared so that only the later sends
    // are counted.
    b.timerCallback();
    secondViews.editor->scripts.clear();

    firstViews.editor->emit (pageEvent ("os.live", utf8 ("8×")));
    firstViews.editor->emit (pageEvent ("os.render", utf8 ("64×")));
    // The second processor does not change when the first publishes; it still holds the live value
    // it adopted when global went on.
    EXPECT_EQ (second.apvts.getRawParameterValue (tb::ParamIds::osLive)->load(), 2.0f);

    // One tick of the second editor adopts live 3 and render 6, and tells its page both choices in
    // one script.
    b.timerCallback();
    EXPECT_EQ (second.apvts.getRawParameterValue (tb::ParamIds::osLive)->load(), 3.0f);
    EXPECT_EQ (second.apvts.getRawParameterValue (tb::ParamIds::osRender)->load(), 6.0f);
    EXPECT_TRUE (secondViews.editor->scripts.joinIntoString ("").contains (utf8 ("TB.setParam('os.live','8×');TB.setParam('os.render','64×');")));

    // No new generation: the next tick adopts and syncs nothing.
    secondViews.editor->scripts.clear();
    // Without a new generation, the next tick adopts nothing and sends no parameter.
    b.timerCallback();
    EXPECT_FALSE (secondViews.editor->scripts.joinIntoString ("").contains ("TB.setParam("));
}

namespace
{
// Feeds the processor `seconds` of a stereo sine at `peak`, as a host's audio thread would.
void play (OptoProcessor& p, double rate, double seconds, float peak)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Whole 512-sample blocks plus one, so at least the requested time is played: 10.5 s at 8000
    // Hz gives 164 + 1 = 165 blocks.
    const auto blocks = static_cast<int> (seconds * rate / 512.0) + 1;
    double phase = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        // The phase advances by 2π·440/rate per sample and carries across blocks, so the sine
        // stays continuous; the right channel then copies the left.
        for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / rate)
            block.setSample (0, i, peak * static_cast<float> (std::sin (phase)));
        block.copyFrom (1, 0, block, 0, 0, 512);
        p.processBlock (block, midi);
    }
}
} // namespace

TEST_F (EditorFixture, AnAssistRunEndsWithTheResultScriptOrTheIdleScriptAndItsLine)
{
    constexpr double rate = 8000.0;
    processor.prepareToPlay (rate, 512);
    openOnPage();
    tick (100);

    // Ticks and pumps the message loop until a script with the prefix appears or the limit of
    // 20000 runs out, and returns whether it appeared.
    const auto waitForScript = [this] (const juce::String& prefix)
    {
        return tb::test::runMessagesUntil ([&]
                                           {
                                               tick();
                                               return scriptsStartingWith (prefix) > 0;
                                           },
                                           20000);
    };

    gesture ("assist.run", 1);
    // At a 0.3 peak the capture does not clip, so the run ends in a result script, with no idle
    // script, and returns to state 0.
    play (processor, rate, 10.5, 0.3f);
    views.editor->scripts.clear();
    ASSERT_TRUE (waitForScript ("if(window.TB&&TB.assistResult)TB.assistResult({inputGain:"));
    EXPECT_EQ (scriptsStartingWith ("if(window.TB&&TB.setAssist)TB.setAssist('idle')"), 0);
    EXPECT_EQ (processor.assist.runState(), 0);

    gesture ("assist.run", 1);
    // At full scale the capture clips: the run ends with the idle script, one line on standard
    // error and no result.
    play (processor, rate, 10.5, 1.0f);
    views.editor->scripts.clear();
    testing::internal::CaptureStderr();
    const bool idle = waitForScript ("if(window.TB&&TB.setAssist)TB.setAssist('idle');");
    const auto logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE (idle);
    EXPECT_EQ (logged, "TAMBRELL ASSIST: input clipping during capture\n");
    EXPECT_EQ (scriptsStartingWith ("if(window.TB&&TB.assistResult)"), 0);
}

// A run outlives the editor that started it: closed while the run listens or analyses, the next
// editor of the instance finishes it. Its page starts idle, so it is told of the run before the
// outcome, which is held back until the page has loaded and can take it. The run closed while
// listening ends in clipping, an outcome the first poll would give at once.
TEST_F (EditorFixture, ARunWhoseEditorClosedIsFinishedByTheNextEditor)
{
    constexpr double rate = 8000.0;
    constexpr const char* kListening = "if(window.TB&&TB.setAssist)TB.setAssist('listening');";
    constexpr const char* kResult = "if(window.TB&&TB.assistResult)TB.assistResult({inputGain:";
    constexpr const char* kIdle = "if(window.TB&&TB.setAssist)TB.setAssist('idle');";
    processor.prepareToPlay (rate, 512);

    for (const bool closeWhileAnalysing : {false, true})
    {
        SCOPED_TRACE (closeWhileAnalysing ? "closed while analysing" : "closed while listening");
        // Closed while analysing, the expected outcome is the result script; closed while
        // listening, it is the idle script.
        const char* outcome = closeWhileAnalysing ? kResult : kIdle;
        openOnPage();
        views.editor->finishLoading();
        tick (100);
        gesture ("assist.run", 1);

        if (closeWhileAnalysing)
        {
            play (processor, rate, 10.5, 0.3f);
            tick();
            ASSERT_TRUE (processor.assist.analysing());
            editor.reset();
        }
        else
        {
            // Three quiet seconds pass, the editor closes, and then eight clipping seconds
            // complete the recording with no editor present.
            play (processor, rate, 3.0, 0.3f);
            tick();
            editor.reset();
            play (processor, rate, 8.0, 1.0f);
        }
        // With no editor, the run stays in state 1 and keeps its outcome.
        ASSERT_EQ (processor.assist.runState(), 1);

        // The new page is requested but has not loaded: nothing of the run reaches it yet.
        testing::internal::CaptureStderr();
        open();
        // These ticks pass while the page is requested but not loaded: the outcome is withheld and
        // the run stays unfinished.
        tick (16 + 40);
        ASSERT_TRUE (editor->isPageRequested());
        EXPECT_EQ (scriptsStartingWith (outcome), 0);
        EXPECT_EQ (processor.assist.runState(), 1);

        views.editor->scripts.clear();
        views.editor->finishLoading();
        ASSERT_TRUE (tb::test::runMessagesUntil ([&]
                                                 {
                                                     tick();
                                                     return scriptsStartingWith (outcome) > 0;
                                                 },
                                                 20000));
        const auto& scripts = views.editor->scripts;
        // The listening notice must come before the outcome. The scan for outcomeAt ends because
        // the wait above already saw the outcome.
        const int listeningAt = scripts.indexOf (kListening);
        int outcomeAt = 0;
        while (! scripts[outcomeAt].startsWith (outcome))
            ++outcomeAt;
        EXPECT_GE (listeningAt, 0);
        EXPECT_LT (listeningAt, outcomeAt);
        EXPECT_EQ (scriptsStartingWith (outcome), 1);
        EXPECT_EQ (processor.assist.runState(), 0);
        // Only the run that was closed while listening logs the clipping line.
        EXPECT_EQ (testing::internal::GetCapturedStderr(), closeWhileAnalysing ? "" : "TAMBRELL ASSIST: input clipping during capture\n");

        // Once the run is over, later pages are not told of one.
        views.editor->scripts.clear();
        // Once the run is over, a later load brings no listening notice.
        views.editor->finishLoading();
        tick (40);
        EXPECT_EQ (scripts.indexOf (kListening), -1);
        editor.reset();
    }
}

namespace
{
// The gesture brackets the host hears, in order, as "begin <index>" and "end <index>".
struct GestureLog final : juce::AudioProcessorListener
{
    // Registers on construction and unregisters on destruction, so it records only within its own
    // scope.
    explicit GestureLog (OptoProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + juce::String (index)); }

    OptoProcessor& processor;
    juce::StringArray events;
};

int indexOf (OptoProcessor& p, const char* id)
{
    // The host-facing index of a parameter, used to build the expected "begin" and "end" entries.
    return p.apvts.getParameter (id)->getParameterIndex();
}
} // namespace

// An ASSIST outcome is never lost: a run that ends while the editor sleeps keeps it until the
// page shows; the page is told the run goes on when the analysis starts; a page that goes before
// it reports the settings back leaves them set by the editor, as gestures the host records.
TEST_F (EditorFixture, AnAssistOutcomeReachesThePageOrTheProcessorWhateverTheEditorDoes)
{
    constexpr double rate = 8000.0;
    constexpr const char* kResult = "if(window.TB&&TB.assistResult)TB.assistResult({inputGain:";
    constexpr const char* kListening = "if(window.TB&&TB.setAssist)TB.setAssist('listening');";
    processor.prepareToPlay (rate, 512);

    enum class Page
    {
        reportsBack,     // glides and reports the three settings
        closedMidGlide,  // the editor closes 100 ms into the glide
        releasedMidGlide, // hidden during the glide until the editor gives its views back
        ignoresResult    // was not listening: never reports
    };

    struct Row
    {
        const char* what;
        int asleepTicks; // the editor off screen while the recording completes
        Page page;
    };

    // The sleeping rows turn milliseconds into ticks through the timer period.
    const std::vector<Row> rows{
        {"awake", 0, Page::reportsBack},
        {"asleep 5 s", 5000 / WebUiEditor::kTimerMs, Page::reportsBack},
        {"asleep 25 s", 25000 / WebUiEditor::kTimerMs, Page::reportsBack},
        {"closed 100 ms into the glide", 0, Page::closedMidGlide},
        {"released while hidden during the glide", 0, Page::releasedMidGlide},
        {"a page that was not listening", 0, Page::ignoresResult},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Each row starts with the three settings at 0, so both the proposal's effect and any
        // brackets show.
        for (const auto* id : {id::inputGain, id::peakReduction, id::outputGain})
            setPlain (id, 0.0f);

        openOnPage();
        views.editor->finishLoading();
        tick (100);
        gesture ("assist.run", 1);

        if (row.asleepTicks > 0)
        {
            editor->setVisible (false);
            tick();
            play (processor, rate, 10.5, 0.3f);
            views.editor->scripts.clear();
            // While hidden, the recording completes but no script goes out, and the run stays in
            // state 1 until a page can take the outcome.
            tick (row.asleepTicks);
            EXPECT_TRUE (views.editor->scripts.isEmpty()) << "nothing reaches a hidden page";
            EXPECT_EQ (processor.assist.runState(), 1) << "the run keeps its outcome";
            editor->setVisible (true);
        }
        else
        {
            play (processor, rate, 10.5, 0.3f);
        }

        views.editor->scripts.clear();
        ASSERT_TRUE (tb::test::runMessagesUntil ([&]
                                                 {
                                                     tick();
                                                     return scriptsStartingWith (kResult) > 0;
                                                 },
                                                 20000));
        // The analysis began with a notice that the run goes on, which restarts the page's give-up.
        const auto& scripts = views.editor->scripts;
        const int noticeAt = scripts.indexOf (kListening);
        EXPECT_GE (noticeAt, 0) << scripts.joinIntoString ("\n");
        // The notice must not be the last script, because the result follows it.
        EXPECT_LT (noticeAt, scripts.size() - 1) << "before the result";
        ASSERT_TRUE (editor->proposalInFlight().has_value());
        const auto proposed = *editor->proposalInFlight();
        // A proposal that moves peak reduction by more than 0.5 keeps its effect visible in the
        // parameters.
        ASSERT_GT (std::abs (proposed.peakReduction), 0.5f) << "a proposal that moves the knobs";

        GestureLog ear (processor);
        testing::internal::CaptureStderr();

        switch (row.page)
        {
            case Page::reportsBack:
                // The page glides, then reports the three values as its own gestures, after which
                // no proposal is in flight.
                tick (15); // the 500 ms glide
                gesture ("input.gain", proposed.inputGainDb);
                gesture ("peak.reduction", proposed.peakReduction);
                gesture ("output.gain", proposed.outputGainDb);
                EXPECT_FALSE (editor->proposalInFlight().has_value());
                editor.reset();
                break;

            case Page::closedMidGlide:
                // Closing three ticks into the glide leaves the editor to set the proposal itself.
                tick (3);
                editor.reset();
                break;

            case Page::releasedMidGlide:
                tick (3);
                editor->setVisible (false);
                // Hidden past the release limit, the views are given back and the editor settles
                // the proposal.
                tick (WebUiEditor::kReleaseAfterTicks + 1);
                EXPECT_FALSE (views.editorExists());
                break;

            case Page::ignoresResult:
                // The page never reports: after kProposalTicks the proposal is dropped and a line
                // is logged.
                tick (WebUiEditor::kProposalTicks);
                EXPECT_FALSE (editor->proposalInFlight().has_value());
                editor.reset();
                break;
        }

        const auto logged = testing::internal::GetCapturedStderr();
        const bool settledHere = row.page == Page::closedMidGlide || row.page == Page::releasedMidGlide;
        const auto expectedLine = row.page == Page::ignoresResult ? "TAMBRELL ASSIST: the editor did not take the proposed settings\n" : "";
        EXPECT_EQ (logged, expectedLine);

        if (row.page != Page::ignoresResult)
        {
            // A tolerance of 0.051 allows for values rounded to a tenth, as 42.34 became 42.3
            // earlier.
            EXPECT_NEAR (raw (id::inputGain), proposed.inputGainDb, 0.051f);
            EXPECT_NEAR (raw (id::peakReduction), proposed.peakReduction, 0.051f);
            EXPECT_NEAR (raw (id::outputGain), proposed.outputGainDb, 0.051f);
        }
        else
        {
            EXPECT_EQ (raw (id::peakReduction), 0.0f) << "nothing the user did not see is set";
        }

        juce::StringArray gestures;
        // Only when the editor sets the values itself does the host hear a begin and end around
        // each of the three, in the order input, peak, output; a page's report carries no
        // brackets.
        if (settledHere)
            for (const auto* id : {id::inputGain, id::peakReduction, id::outputGain})
                gestures.addArray ({"begin " + juce::String (indexOf (processor, id)), "end " + juce::String (indexOf (processor, id))});
        EXPECT_EQ (ear.events.joinIntoString (","), gestures.joinIntoString (","));

        editor.reset();
    }
}

// The page follows the parameters whoever changes them: within one tick it is sent what changed
// since it was last told, and nothing else; what the page itself reported is not sent back.
TEST_F (EditorFixture, ThePageFollowsEveryChangeMadeElsewhereWithinOneTick)
{
    openOnPage();
    views.editor->finishLoading();
    tick (tb::bridge::kStartupWindowTicks);

    juce::MemoryBlock restored;
    {
        // A separate processor saves a state with different input gain, mix and reference, which a
        // later row restores.
        OptoProcessor other;
        for (const auto& [paramId, plain] : {std::pair (id::inputGain, -6.5f), std::pair (id::mixWetDry, 0.4f), std::pair (id::vuRef, 2.0f)})
        {
            auto* p = other.apvts.getParameter (paramId);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        }
        other.getStateInformation (restored);
    }

    struct Row
    {
        const char* what;
        std::function<void()> change;
        juce::String expected; // the one script sent at the next tick; empty: none
    };

    const std::vector<Row> rows{
        {"a float from the host", [&] { setPlain (id::peakReduction, 71.4f); }, "if(window.TB){TB.setParam('peak.reduction',71.40);}"},
        {"a choice from the host", [&] { setPlain (id::osLive, 3.0f); }, utf8 ("if(window.TB){TB.setParam('os.live','8×');}")},
        {"a switch from the host", [&] { setPlain (id::mode, 1.0f); }, "if(window.TB){TB.setParam('mode.limit',true);}"},
        {"a restored state", [&] { processor.setStateInformation (restored.getData(), (int) restored.getSize()); },
         utf8 ("if(window.TB){TB.setParam('input.gain',-6.50);TB.setParam('peak.reduction',30.00);TB.setParam('mix.wetdry',0.400);"
               "TB.setParam('mode.limit',false);TB.setParam('vu.ref',-24);TB.setParam('os.live','4×');}")},
        {"a change and back within one tick", [&]
         {
             // The value is set and undone before the tick, so what the page was last told still
             // holds and nothing is sent.
             setPlain (id::outputGain, 3.0f);
             setPlain (id::outputGain, 0.0f);
         },
         ""},
        {"the page's own gesture", [&] { gesture ("output.gain", 4.5); }, ""},
        {"the host during the page's gesture", [&]
         {
             // The page's own gesture is not echoed back, but the host's later change in the same
             // tick is sent.
             gesture ("output.gain", 5.0);
             setPlain (id::outputGain, -2.0f);
         },
         "if(window.TB){TB.setParam('output.gain',-2.00);}"},
        {"nothing", [] {}, ""},
    };

    // Rows run in order, so each expected script lists only what differs from the state earlier
    // rows left. The restored row therefore also sends peak.reduction 30, mode.limit false and
    // os.live 4×, which earlier rows had moved.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        views.editor->scripts.clear();
        row.change();
        tick();

        juce::StringArray sent;
        for (const auto& s : views.editor->scripts)
            if (s.startsWith (kSync))
                sent.add (s);

        // An empty expectation means no sync script at all.
        EXPECT_EQ (sent.joinIntoString ("\n"), row.expected);
    }
}

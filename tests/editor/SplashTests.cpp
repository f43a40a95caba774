/*
 * Tests the splash panel that the first editor of a processor instance shows before its editor
 * page loads. tick and panelTicks call the editor's and the panel's timer callbacks directly, and
 * the fake views record navigations and scripts, so timing is counted in ticks, not time. The
 * panel loads its own page, repeats a wiring script until that page reports ready, then sends
 * values and show; a dismiss from the page, or a time-out on the editor's ticks, hands over to the
 * editor page, and the panel is deleted later from the message loop.
 */
#include "EditorFixture.h"
#include "../support/MessageLoop.h"

namespace
{
// Recognises the wiring script by a marker it contains instead of its full text.
bool isWiring (const juce::String& s)
{
    return s.contains ("tb-splashfix");
}
} // namespace

class SplashFixture : public EditorFixture
{
protected:
    // Drives the panel's own timer directly, so its tick count is separate from the editor's
    // tick().
    void panelTicks (int n)
    {
        for (int i = 0; i < n; ++i)
            editor->splashPanel()->timerCallback();
    }

    // Lets posted messages run, such as the panel's deferred deletion.
    void runMessageLoop() { tb::test::runMessagesFor (50); }
};

TEST_F (SplashFixture, TheFirstEditorOfAnInstanceShowsTheSplashAndRequestsNothingMeanwhile)
{
    open (true);
    ASSERT_NE (editor->splashPanel(), nullptr);
    EXPECT_TRUE (processor.splashShown);
    EXPECT_TRUE (editor->isSplashShowing());
    EXPECT_FALSE (views.editor->view.isVisible());
    EXPECT_EQ (editor->splashPanel()->getBounds(), juce::Rectangle<int> (0, 0, 1024, 512));
    // Out of the editor while the splash is up: a hidden native web view may still draw.
    EXPECT_EQ (editor->getIndexOfChildComponent (&views.editor->view), -1);
    EXPECT_EQ (editor->getIndexOfChildComponent (editor->splashPanel()), 0);

    // While the splash is up, 200 editor ticks neither load the editor page nor send it any
    // script.
    tick (200);
    EXPECT_EQ (views.editor->navigations, 0);
    EXPECT_TRUE (views.editor->scripts.isEmpty());
}

TEST_F (SplashFixture, PanelNavigatesOnItsSixteenthTickAndTriesTheWiringUntilReady)
{
    open (true);
    panelTicks (15);
    EXPECT_EQ (views.splash->navigations, 0);
    EXPECT_TRUE (views.splash->scripts.isEmpty());

    // The panel's page loads on its sixteenth tick; each of the next ten ticks then sends one
    // wiring script.
    panelTicks (1);
    EXPECT_EQ (views.splash->navigations, 1);

    panelTicks (10);
    EXPECT_EQ (views.splash->scripts.size(), 10);
    for (const auto& s : views.splash->scripts)
        EXPECT_TRUE (isWiring (s));

    // Ready ends the wiring and leads to exactly two more scripts, the product values and then
    // show.
    views.splash->emit (brandEvent ("ready"));
    panelTicks (10);
    ASSERT_EQ (views.splash->scripts.size(), 12);
    EXPECT_EQ (views.splash->scripts[10], "if(window.TB&&window.TB.brand){window.TB.brand.setValues({productName:\"VARELLO\",version:\"V1.0\"});}");
    EXPECT_EQ (views.splash->scripts[11], "if(window.TB&&window.TB.brand){window.TB.brand.show('splash');}");

    // A second ready adds nothing, so values and show go out once.
    views.splash->emit (brandEvent ("ready"));
    EXPECT_EQ (views.splash->scripts.size(), 12);
}

TEST_F (SplashFixture, APageThatNeverAnswersIsWiredUntilThePanelsEightyNinthTick)
{
    open (true);
    panelTicks (300);
    EXPECT_EQ (views.splash->scripts.size(), 74); // panel ticks 16 to 89
}

TEST_F (SplashFixture, ADismissFromThePageHandsOverToTheEditorPage)
{
    open (true);
    panelTicks (20);
    views.splash->emit (brandEvent ("ready"));
    tick (30);

    // Dismiss makes the editor page child 0 and gives it the editor's full bounds; the panel is
    // only hidden at this point.
    views.splash->emit (brandEvent ("dismiss"));
    EXPECT_FALSE (editor->isSplashShowing());
    EXPECT_TRUE (editor->isPageRequested());
    EXPECT_EQ (views.editor->navigations, 1);
    EXPECT_TRUE (views.editor->view.isVisible());
    EXPECT_EQ (editor->getIndexOfChildComponent (&views.editor->view), 0);
    EXPECT_EQ (views.editor->view.getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (editor->splashPanel()->isVisible());
    EXPECT_TRUE (views.splashExists()); // deleted later, outside the panel's own listener

    // A second dismissal before the panel is gone changes nothing: the page is not loaded again.
    views.splash->emit (brandEvent ("dismiss"));
    EXPECT_EQ (views.editor->navigations, 1);

    // Running posted messages deletes the panel, and the editor's later ticks send the page's
    // scripts as usual.
    runMessageLoop();
    EXPECT_EQ (editor->splashPanel(), nullptr);
    EXPECT_FALSE (views.splashExists());

    tick (5);
    EXPECT_EQ (scriptsStartingWith (kInstaller), 5);
    EXPECT_EQ (scriptsStartingWith (kSync), 1);
}

TEST_F (SplashFixture, ASplashThatNeverEndsIsDismissedOnTheTwoHundredAndFortyFirstTick)
{
    open (true);
    tick (240);
    EXPECT_TRUE (editor->isSplashShowing());
    EXPECT_EQ (views.editor->navigations, 0);

    // That same forced hand-over loads the page and sends its first meter and installer scripts.
    tick();
    EXPECT_FALSE (editor->isSplashShowing());
    EXPECT_EQ (views.editor->navigations, 1);
    EXPECT_EQ (scriptsStartingWith (kMeters), 1);
    EXPECT_EQ (scriptsStartingWith (kInstaller), 1);
}

TEST_F (SplashFixture, ClosingDuringTheSplashAndReopeningShowsTheEditorPageOnly)
{
    open (true);
    views.splash->emit (brandEvent ("dismiss"));
    editor.reset(); // the posted deletion now finds no editor
    runMessageLoop();
    EXPECT_FALSE (views.splashExists());

    EXPECT_TRUE (processor.splashShown);
    // The processor still has splashShown set, so a new editor skips the panel and requests the
    // page within 16 ticks.
    editor = std::make_unique<ShownEditor> (processor, views.factory());
    editor->stopTimer();
    editor->setVisible (true);
    EXPECT_EQ (editor->splashPanel(), nullptr);
    tick (16);
    EXPECT_TRUE (editor->isPageRequested());
}

TEST_F (SplashFixture, TheSplashShowsOncePerInstance)
{
    open (true);
    editor.reset();

    // The fixture's open() decides the flag itself; build the editor directly instead.
    ShownEditor again (processor, views.factory());
    again.stopTimer();
    again.setVisible (true);
    EXPECT_EQ (again.splashPanel(), nullptr);
    EXPECT_TRUE (again.isPageRequested());
    auto* againView = views.editor;
    const int navigations = againView->navigations;
    again.dismissSplash(); // no panel: nothing happens
    EXPECT_EQ (againView->navigations, navigations);

    // A different processor instance has its own flag, so its first editor gets a panel; that
    // panel's timer is stopped so it does not run during the test.
    OptoProcessor other;
    ShownEditor fresh (other, views.factory());
    fresh.stopTimer();
    fresh.setVisible (true);
    ASSERT_NE (fresh.splashPanel(), nullptr);
    fresh.splashPanel()->stopTimer();
}

// The window hidden before the splash page reports ready: the panel, and with it its page, stays
// hidden until the window shows again, and the page's ready is not lost meanwhile.
TEST_F (SplashFixture, ASplashPageReadyWhileAsleepStaysHiddenUntilTheEditorWakes)
{
    open (true);
    panelTicks (20);
    // Hiding the window puts the editor to sleep on its next tick, and the panel is hidden with
    // it.
    editor->setVisible (false);
    tick();
    ASSERT_TRUE (editor->isAsleep());
    EXPECT_FALSE (editor->splashPanel()->isVisible());

    views.splash->emit (brandEvent ("ready"));
    EXPECT_FALSE (editor->splashPanel()->isVisible());
    EXPECT_FALSE (views.splash->view.isShowing());

    // One tick after showing again, the panel is visible and show has been sent.
    editor->setVisible (true);
    tick();
    EXPECT_TRUE (editor->splashPanel()->isVisible());
    EXPECT_TRUE (views.splash->scripts.contains ("if(window.TB&&window.TB.brand){window.TB.brand.show('splash');}"));
}

/*
 * Drives the splash panel's life cycle. Its view navigates when the panel first gets a peer or,
 * failing that, on the 15th tick of a 33 ms timer. The wiring script then re-runs on ticks 2 to 89
 * until the page emits "ready". Once navigation, ready and pending all hold, one setValues and
 * show('splash') go out. Sleep hides the panel and remembers whether to show it on waking.
 */
#include "BrandPanel.h"

#include "BridgeScripts.h"
#include "PageEvents.h"

#include <utility>

namespace tb
{
BrandPanel::BrandPanel (const void* pageData, size_t pageSize, const PageViewFactory& views)
    : html (static_cast<const std::byte*> (pageData), static_cast<const std::byte*> (pageData) + pageSize)
{
    // The view serves the copied page bytes through a handler that captures this, so html must
    // outlive web.
    web = views ({"tbbrand",
                  [this] (const juce::String& path) { return servePage (path, html.data(), html.size()); },
                  [this] (const juce::var& event) { onBrandEvent (event); },
                  {},
                  juce::Colour (0xff0b0b0bu)});

    addAndMakeVisible (web->component());
    web->component().setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    startTimer (33);
}

BrandPanel::~BrandPanel()
{
    // The timer is stopped and the view released in the body, so no tick runs and the view's
    // captures are gone while html still exists.
    stopTimer();
    payload = {};
    web.reset();
}

void BrandPanel::resized()
{
    web->component().setBounds (getLocalBounds());
    navigateIfOnScreen();
}

void BrandPanel::parentHierarchyChanged()
{
    // Put on screen by the host without a new layout: navigate now rather than on the 16th tick.
    navigateIfOnScreen();
}

void BrandPanel::navigateIfOnScreen()
{
    if (! navigated && getPeer() != nullptr)
        navigate();
}

void BrandPanel::navigate()
{
    navigated = true;
    web->goToPage();
}

void BrandPanel::timerCallback()
{
    if (! navigated)
    {
        if (ticks < kNavigateByTick)
        {
            ++ticks;
            return;
        }

        // This is reached with ticks at 15 and then counted to 16, and the wiring window below
        // shares the same counter.
        navigate();
    }
    else if (! pageReady && ticks >= kFirstWiringTick && ticks <= kLastWiringTick)
    {
        // The script marks the page wired, so repeated runs report "ready" only once per page.
        web->evaluate (bridge::splashWiringScript());
    }

    ++ticks;
}

void BrandPanel::onBrandEvent (const juce::var& event)
{
    switch (bridge::decodeBrandEvent (event).kind)
    {
        case bridge::BrandEvent::Kind::ready:
            if (! pageReady)
            {
                pageReady = true;
                flushIfReady();
            }
            break;

        case bridge::BrandEvent::Kind::dismiss:
            if (dismissHandler != nullptr)
                dismissHandler();
            break;

        case bridge::BrandEvent::Kind::ignore:
            break;
    }
}

void BrandPanel::flushIfReady()
{
    if (! (navigated && pageReady && pending))
        return;

    // While asleep the show is only recorded, so waking makes the panel visible.
    if (asleep)
        shownBeforeSleep = true;
    else
        setVisible (true);

    if (payload.isNotEmpty())
        evalL ("setValues(" + payload + ")");

    evalL ("show('splash')");
    pending = false;
    payload = {};
}

void BrandPanel::setAsleep (bool shouldSleep)
{
    if (asleep == shouldSleep)
        return;

    asleep = shouldSleep;

    if (asleep)
    {
        shownBeforeSleep = isVisible();
        setVisible (false);
    }
    else if (std::exchange (shownBeforeSleep, false))
    {
        setVisible (true);
    }
}

void BrandPanel::evalL (const juce::String& call)
{
    if (navigated)
        web->evaluate (bridge::splashCallScript (call));
}
} // namespace tb

#pragma once

#include "PageView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tb
{
// The brand splash: its own web view showing the embedded splash page. It wires the page's
// dismiss hook to the "tbbrand" event, sends the product texts and shows the splash once the
// page reports ready, and hands a "dismiss" to its owner.
class BrandPanel : public juce::Component,
                   public juce::Timer
{
public:
    BrandPanel (const void* pageData, size_t pageSize, const PageViewFactory& views);
    ~BrandPanel() override;

    void resized() override;
    void parentHierarchyChanged() override;
    void timerCallback() override;

    // Sends the pending values and view once the page can take them.
    void flushIfReady();

    // Navigates the panel's view now if it has not yet done so and is on screen.
    void navigateIfOnScreen();

    // While its editor sleeps the panel and its page are hidden, whatever the page reports.
    void setAsleep (bool shouldSleep);

    std::function<void()> dismissHandler;
    juce::String payload;
    bool pending = false;

private:
    static constexpr int kNavigateByTick = 15;
    static constexpr int kFirstWiringTick = 2;
    static constexpr int kLastWiringTick = 89;

    void navigate();
    void evalL (const juce::String& call);
    void onBrandEvent (const juce::var& event);

    std::vector<std::byte> html;
    std::unique_ptr<PageView> web;
    int ticks = 0;
    bool navigated = false;
    bool pageReady = false;
    bool asleep = false;
    bool shownBeforeSleep = false;

    JUCE_DECLARE_NON_COPYABLE (BrandPanel)
};
} // namespace tb

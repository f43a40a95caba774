#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tb
{
// A page served from memory.
struct PageResource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

// What the editor and the splash panel need of a web view: one child component that shows a page
// served from memory, takes scripts and reports the page's events. On Linux the real one is shown
// by a helper program of ours, elsewhere by juce::WebBrowserComponent; tests use a stand-in.
class PageView
{
public:
    using Provider = std::function<std::optional<PageResource> (const juce::String& path)>;
    using Listener = std::function<void (const juce::var&)>;

    struct Setup
    {
        juce::String eventId;               // the one event the page emits
        Provider provider;                  // serves the page
        Listener onEvent;                   // message thread
        std::function<void()> onPageLoaded; // a page under the provider's root finished loading
        juce::Colour ground{0xff1b1b1bu};   // what the view shows before its page has drawn
        std::map<juce::String, Listener> otherEvents{}; // events a caller adds (a test's probes)
    };

    virtual ~PageView() = default;

    virtual juce::Component& component() = 0;

    // Sends the view to the provider's root.
    virtual void goToPage() = 0;

    // Runs a script in the current page; its result is not wanted.
    virtual void evaluate (const juce::String& script) = 0;
};

using PageViewFactory = std::function<std::unique_ptr<PageView> (PageView::Setup)>;

// The factory of real web views; with no display to show them on, of blank views.
PageViewFactory webPageViews();

#if JUCE_WEB_BROWSER
// The web view inside a real page view, set up as every page of ours is (native integration, the
// provider, the page's one event). It tells its owner when a page under the provider's root has
// finished loading, whoever asked for it; a page from anywhere else does not count.
class PageBrowser : public juce::WebBrowserComponent
{
public:
    // The options of a page view; a caller may add listeners of its own before building one.
    static Options optionsFor (const PageView::Setup& setup);

    PageBrowser (const Options& options, std::function<void()> onPageLoaded);

    void pageFinishedLoading (const juce::String& url) override;

private:
    std::function<void()> loaded;
};
#endif

// The resource provider's rule for one embedded page: the root, "/" and any path whose last
// segment has no "." get a fresh copy of the page as "text/html"; anything else is not found.
std::optional<PageResource> servePage (const juce::String& path, const void* data, size_t size);
} // namespace tb

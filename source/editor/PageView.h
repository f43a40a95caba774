#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

namespace tb
{
// What the editor and the splash panel need of a web view: one child component that shows a page
// served from memory, takes scripts and reports the page's events. The real one wraps
// juce::WebBrowserComponent; tests use a stand-in.
class PageView
{
public:
    using Provider = std::function<std::optional<juce::WebBrowserComponent::Resource> (const juce::String& path)>;

    struct Setup
    {
        juce::String eventId;                           // the one event the page emits
        Provider provider;                              // serves the page
        std::function<void (const juce::var&)> onEvent; // message thread
        std::function<void()> onPageLoaded;             // a page under the provider's root finished loading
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

// The resource provider's rule for one embedded page: the root, "/" and any path whose last
// segment has no "." get a fresh copy of the page as "text/html"; anything else is not found.
std::optional<juce::WebBrowserComponent::Resource> servePage (const juce::String& path, const void* data, size_t size);
} // namespace tb

/*
 * Builds the page views. The factory gives a blank view when there is no display, the helper view
 * on Linux and BSD, and otherwise a WebPageView wrapping PageBrowser. PageBrowser's options
 * connect the provider and the event listeners, and servePage answers each path with the embedded
 * page or with nothing.
 */
#include "PageView.h"

#if JUCE_LINUX || JUCE_BSD
 #include "HelperPageView.h"
#endif

namespace tb
{
namespace
{
#if JUCE_WEB_BROWSER && ! (JUCE_LINUX || JUCE_BSD)
    class WebPageView final : public PageView
    {
    public:
        // optionsFor reads only the provider, the event id and the listeners, never onPageLoaded,
        // so moving that callback in the same call leaves them intact whichever argument is
        // evaluated first.
        explicit WebPageView (Setup setup)
            : browser (PageBrowser::optionsFor (setup), std::move (setup.onPageLoaded))
        {
        }

        juce::Component& component() override { return browser; }

        // The provider's root is answered by servePage with the page itself.
        void goToPage() override { browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot()); }

        void evaluate (const juce::String& script) override { browser.evaluateJavascript (script); }

    private:
        PageBrowser browser;
    };
#endif

    // Where nothing can be shown (no display: a plug-in's description written at build time
    // makes an editor only to ask it a question), a web view would still start the web engine.
    class BlankPageView final : public PageView
    {
    public:
        juce::Component& component() override { return blank; }

        // With nothing to show, navigation and scripts are dropped.
        void goToPage() override {}

        void evaluate (const juce::String&) override {}

    private:
        juce::Component blank;
    };
} // namespace

#if JUCE_WEB_BROWSER
juce::WebBrowserComponent::Options PageBrowser::optionsFor (const PageView::Setup& setup)
{
    // The bytes are moved into the browser's Resource; an empty optional from the provider becomes
    // a path that is not found.
    auto options = Options{}
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([provider = setup.provider] (const juce::String& path)
                                              -> std::optional<Resource>
                                              {
                                                  auto page = provider (path);
                                                  if (! page.has_value())
                                                      return std::nullopt;
                                                  return Resource{std::move (page->data), page->mimeType};
                                              });

    // The page's own event is written last, so it replaces any same-named entry among the caller's
    // events.
    auto listeners = setup.otherEvents;
    listeners[setup.eventId] = setup.onEvent;

    for (const auto& [id, listener] : listeners)
        options = options.withEventListener (id, [listener = listener] (const juce::var& payload)
                                             {
                                                 // An empty std::function would throw if called; such
                                                 // a listener is skipped instead.
                                                 if (listener != nullptr)
                                                     listener (payload);
                                             });
    return options;
}

PageBrowser::PageBrowser (const Options& options, std::function<void()> onPageLoaded)
    : WebBrowserComponent (options), loaded (std::move (onPageLoaded))
{
}

void PageBrowser::pageFinishedLoading (const juce::String& url)
{
    // A reload, a Back or a view that re-shows loads the page afresh without the owner asking.
    if (url.startsWith (getResourceProviderRoot()) && loaded != nullptr)
        loaded();
}
#endif

PageViewFactory webPageViews()
{
    return [] (PageView::Setup setup) -> std::unique_ptr<PageView>
    {
        // Displays are checked once, when the view is made, so a view made without one stays blank
        // for its lifetime.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return std::make_unique<BlankPageView>();

#if JUCE_LINUX || JUCE_BSD
        return makeHelperPageView (std::move (setup));
#elif JUCE_WEB_BROWSER
        return std::make_unique<WebPageView> (std::move (setup));
#else
        return std::make_unique<BlankPageView>();
#endif
    };
}

std::optional<PageResource> servePage (const juce::String& path, const void* data, size_t size)
{
    // For example, "/editor" is served, but "/app.js" is not found because its last segment
    // "app.js" contains a dot.
    if (path.isNotEmpty() && path != "/" && path.fromLastOccurrenceOf ("/", false, false).containsChar ('.'))
        return std::nullopt;

    const auto* bytes = static_cast<const std::byte*> (data);
    return PageResource{std::vector<std::byte> (bytes, bytes + size), "text/html"};
}
} // namespace tb

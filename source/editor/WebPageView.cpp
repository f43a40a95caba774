#include "PageView.h"

namespace tb
{
namespace
{
    class NotifyingBrowser : public juce::WebBrowserComponent
    {
    public:
        NotifyingBrowser (const Options& options, std::function<void()> onLoaded)
            : WebBrowserComponent (options), loaded (std::move (onLoaded))
        {
        }

        void pageFinishedLoading (const juce::String& url) override
        {
            // A reload, a Back or a view that re-shows loads the page afresh without the owner
            // asking; only pages of our own root count.
            if (url.startsWith (getResourceProviderRoot()) && loaded != nullptr)
                loaded();
        }

    private:
        std::function<void()> loaded;
    };

    class WebPageView final : public PageView
    {
    public:
        explicit WebPageView (Setup setup)
            : browser (makeOptions (setup), std::move (setup.onPageLoaded))
        {
        }

        juce::Component& component() override { return browser; }

        void goToPage() override { browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot()); }

        void evaluate (const juce::String& script) override { browser.evaluateJavascript (script); }

    private:
        static juce::WebBrowserComponent::Options makeOptions (const Setup& setup)
        {
            auto onEvent = setup.onEvent;
            return juce::WebBrowserComponent::Options{}
                .withNativeIntegrationEnabled()
                .withResourceProvider (setup.provider)
                .withEventListener (setup.eventId, [onEvent] (const juce::var& payload)
                                    {
                                        if (onEvent != nullptr)
                                            onEvent (payload);
                                    });
        }

        NotifyingBrowser browser;
    };
} // namespace

PageViewFactory webPageViews()
{
    return [] (PageView::Setup setup) -> std::unique_ptr<PageView>
    { return std::make_unique<WebPageView> (std::move (setup)); };
}

std::optional<juce::WebBrowserComponent::Resource> servePage (const juce::String& path, const void* data, size_t size)
{
    if (path.isNotEmpty() && path != "/" && path.fromLastOccurrenceOf ("/", false, false).containsChar ('.'))
        return std::nullopt;

    const auto* bytes = static_cast<const std::byte*> (data);
    return juce::WebBrowserComponent::Resource{std::vector<std::byte> (bytes, bytes + size), "text/html"};
}
} // namespace tb

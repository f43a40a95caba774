#include "PageView.h"

namespace tb
{
namespace
{
    class WebPageView final : public PageView
    {
    public:
        explicit WebPageView (Setup setup)
            : browser (PageBrowser::optionsFor (setup), std::move (setup.onPageLoaded))
        {
        }

        juce::Component& component() override { return browser; }

        void goToPage() override { browser.goToURL (juce::WebBrowserComponent::getResourceProviderRoot()); }

        void evaluate (const juce::String& script) override { browser.evaluateJavascript (script); }

    private:
        PageBrowser browser;
    };

    // Where nothing can be shown (no display: a plug-in's description written at build time
    // makes an editor only to ask it a question), a web view would still load the web engine
    // into the process, and the engine's own threads outlive that short-lived process's exit.
    class BlankPageView final : public PageView
    {
    public:
        juce::Component& component() override { return blank; }

        void goToPage() override {}

        void evaluate (const juce::String&) override {}

    private:
        juce::Component blank;
    };
} // namespace

juce::WebBrowserComponent::Options PageBrowser::optionsFor (const PageView::Setup& setup)
{
    auto onEvent = setup.onEvent;
    return Options{}
        .withNativeIntegrationEnabled()
        .withResourceProvider (setup.provider)
        .withEventListener (setup.eventId, [onEvent] (const juce::var& payload)
                            {
                                if (onEvent != nullptr)
                                    onEvent (payload);
                            });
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

PageViewFactory webPageViews()
{
    return [] (PageView::Setup setup) -> std::unique_ptr<PageView>
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return std::make_unique<BlankPageView>();

        return std::make_unique<WebPageView> (std::move (setup));
    };
}

std::optional<juce::WebBrowserComponent::Resource> servePage (const juce::String& path, const void* data, size_t size)
{
    if (path.isNotEmpty() && path != "/" && path.fromLastOccurrenceOf ("/", false, false).containsChar ('.'))
        return std::nullopt;

    const auto* bytes = static_cast<const std::byte*> (data);
    return juce::WebBrowserComponent::Resource{std::vector<std::byte> (bytes, bytes + size), "text/html"};
}
} // namespace tb

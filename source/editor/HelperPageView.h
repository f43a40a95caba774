#pragma once

#include "PageView.h"

namespace tb
{
// A page view shown by the helper program of ours (Linux): the view's window lives in the helper
// and is placed inside the plug-in's window from there. The component itself draws the page's
// ground until the page is up, and the reason in words where it cannot be.
std::unique_ptr<PageView> makeHelperPageView (PageView::Setup setup);

class HelperLink;

// The same on a given link (tests start links of their own).
std::unique_ptr<PageView> makeHelperPageView (PageView::Setup setup, std::shared_ptr<HelperLink> link);

// What a view says in its window instead of the page; empty while it has a page to show.
juce::StringArray unavailableLines (PageView& view);

// Where a surface's view goes in its window, in the window system's pixels, and the page's scale
// there: pixels per CSS pixel, the surface's own size being the page's size in CSS pixels. It takes
// in the screen's scale and every transform above the surface (a host's scale of the editor).
struct ViewPlace
{
    juce::Rectangle<int> area;
    double scale = 1.0;
};

ViewPlace placeOf (const juce::Component& surface, juce::ComponentPeer& peer);
} // namespace tb

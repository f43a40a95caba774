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
} // namespace tb

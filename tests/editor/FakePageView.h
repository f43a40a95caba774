#pragma once

#include "editor/PageView.h"
#include "editor/WebUiEditor.h"

#include <memory>
#include <vector>

// A stand-in for the web view: records navigations and scripts, and lets a test play the page's
// part (events, page loads, resource requests).
class FakePageView final : public tb::PageView
{
public:
    explicit FakePageView (Setup s, std::shared_ptr<bool> aliveFlag)
        : setup (std::move (s)), alive (std::move (aliveFlag))
    {
        *alive = true;
    }

    ~FakePageView() override { *alive = false; }

    juce::Component& component() override { return view; }
    void goToPage() override { ++navigations; }
    void evaluate (const juce::String& script) override { scripts.add (script); }

    void emit (const juce::var& event) { setup.onEvent (event); }
    void finishLoading() { setup.onPageLoaded(); }

    Setup setup;
    juce::Component view;
    int navigations = 0;
    juce::StringArray scripts;

private:
    std::shared_ptr<bool> alive;
};

// Makes fake views and remembers them, the editor's ("tbparam") and the splash's ("tbbrand").
class FakeViews
{
public:
    tb::PageViewFactory factory()
    {
        return [this] (tb::PageView::Setup setup) -> std::unique_ptr<tb::PageView>
        {
            const bool isSplash = setup.eventId == "tbbrand";
            auto& alive = isSplash ? splashAlive : editorAlive;
            alive = std::make_shared<bool> (false);
            auto view = std::make_unique<FakePageView> (std::move (setup), alive);
            (isSplash ? splash : editor) = view.get();
            return view;
        };
    }

    bool splashExists() const { return splashAlive != nullptr && *splashAlive; }
    bool editorExists() const { return editorAlive != nullptr && *editorAlive; }

    FakePageView* editor = nullptr;
    FakePageView* splash = nullptr;

private:
    std::shared_ptr<bool> editorAlive, splashAlive;
};

// An editor on stand-in views whose screen is the test's say: on screen once the test makes it
// visible, as a host's window would.
class ShownEditor final : public WebUiEditor
{
public:
    using WebUiEditor::WebUiEditor;

protected:
    bool isOnScreen() const override { return isVisible(); }
};

inline juce::var pageEvent (const juce::String& bind, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("bind", bind);
    object->setProperty ("value", value);
    return juce::var (object);
}

inline juce::var brandEvent (const juce::String& ev)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ev", ev);
    object->setProperty ("val", "");
    return juce::var (object);
}

// Texts with non-ASCII characters, such as "×", from UTF-8 source.
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

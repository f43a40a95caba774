#pragma once

#include "FakePageView.h"
#include "PluginProcessor.h"
#include "editor/WebUiEditor.h"

#include <gtest/gtest.h>

// One processor and its editor on fake web views. Ticks are driven by hand: the editor's and
// the splash panel's own timers are stopped.
class EditorFixture : public ::testing::Test
{
protected:
    OptoProcessor processor;
    FakeViews views;
    std::unique_ptr<WebUiEditor> editor;

    void open (bool withSplash = false)
    {
        processor.splashShown = ! withSplash;
        editor = std::make_unique<ShownEditor> (processor, views.factory());
        editor->stopTimer();
        editor->setVisible (true);

        if (auto* panel = editor->splashPanel())
            panel->stopTimer();
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    // Opens the editor without a splash, on screen, where it requests the page at once.
    void openOnPage()
    {
        open();
        ASSERT_TRUE (editor->isPageRequested());
        views.editor->scripts.clear();
    }

    int scriptsStartingWith (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& s : views.editor->scripts)
            n += s.startsWith (prefix) ? 1 : 0;
        return n;
    }

    static constexpr const char* kInstaller = "if(window.TB){window.TB.onParam=";
    static constexpr const char* kStyleFix = "(function(){var o=document.getElementById('tb-embedfix')";
    static constexpr const char* kSync = "if(window.TB){TB.setParam(";
    static constexpr const char* kMeters = "if(window.TB){TB.setVU(";

    float raw (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void setPlain (const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void gesture (const juce::String& bind, const juce::var& value) { views.editor->emit (pageEvent (bind, value)); }
};

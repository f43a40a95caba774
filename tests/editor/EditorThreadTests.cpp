// The editor's message thread against running audio threads, as real races: meters read while
// blocks write them, gestures and syncs on parameters the audio thread reads, the shared
// oversampling pair published by one instance and adopted by another while both racks switch
// stages, saved state taken mid-stream, an ASSIST run recording from the audio thread. Meant to
// run under the thread sanitizer (with JUCE instrumented and its assertions on) as well as plainly.
#include "FakePageView.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "editor/WebUiEditor.h"
#include "oversampling/OsGlobalLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace id = tb::ParamIds;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// One instance as a host runs it: prepared, its blocks processed on a thread of their own
// until stopped, every output sample checked as it leaves.
class PlayingInstance
{
public:
    OptoProcessor processor;
    FakeViews views;
    std::unique_ptr<WebUiEditor> editor;
    std::atomic<int> blocks{0};
    std::atomic<bool> allFinite{true};

    PlayingInstance()
    {
        processor.setPlayConfigDetails (2, 2, kRate, kBlock);
        processor.prepareToPlay (kRate, kBlock);
        audio = std::thread ([this] { run(); });
    }

    ~PlayingInstance()
    {
        closeEditor();
        stop.store (true);
        audio.join();
    }

    void openEditor()
    {
        processor.splashShown = true;
        editor = std::make_unique<ShownEditor> (processor, views.factory());
        editor->stopTimer();
        editor->setVisible (true);
    }

    void closeEditor() { editor.reset(); }

    void gesture (const juce::String& bind, const juce::var& value) { views.editor->emit (pageEvent (bind, value)); }

    float raw (const char* paramId) const { return processor.apvts.getRawParameterValue (paramId)->load(); }

    void waitForBlocks (int count) const
    {
        const int from = blocks.load();
        while (blocks.load() - from < count)
            std::this_thread::yield();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        double phase = 0.0;

        while (! stop.load())
        {
            for (int i = 0; i < kBlock; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / kRate)
                buffer.setSample (0, i, 0.5f * static_cast<float> (std::sin (phase)));
            buffer.copyFrom (1, 0, buffer, 0, 0, kBlock);
            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kBlock; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite.store (false);

            blocks.fetch_add (1);
            std::this_thread::yield();
        }
    }

    std::atomic<bool> stop{false};
    std::thread audio;
};
} // namespace

TEST (EditorThreads, TwoPlayingInstancesWithGlobalOnShareThePairWhileEveryTickRuns)
{
    // The ×-tokens of the page, in the choice order of the live and render factors.
    const juce::String live[] = {"Off", juce::String::fromUTF8 ("2\xc3\x97"), juce::String::fromUTF8 ("4\xc3\x97"),
                                 juce::String::fromUTF8 ("8\xc3\x97")};
    const juce::String render[] = {juce::String::fromUTF8 ("16\xc3\x97"), juce::String::fromUTF8 ("64\xc3\x97"),
                                   juce::String::fromUTF8 ("128\xc3\x97")};
    const float renderIndex[] = {4.0f, 6.0f, 7.0f};

    PlayingInstance a, b;
    a.openEditor();
    b.openEditor();

    // Past the start-up window, so every tick reads the meters and adopts what the other published.
    for (int i = 0; i < 100; ++i)
    {
        a.editor->timerCallback();
        b.editor->timerCallback();
    }

    a.gesture ("os.global", true);
    b.gesture ("os.global", true);

    for (int round = 0; round < 40; ++round)
    {
        auto& from = round % 2 == 0 ? a : b;
        auto& to = round % 2 == 0 ? b : a;

        from.gesture ("os.live", live[round % 4]);
        from.gesture ("os.render", render[round % 3]);
        from.gesture ("input.gain", static_cast<double> (round % 13) - 6.0);
        from.gesture ("mode.limit", round % 3 == 0);
        from.waitForBlocks (2);

        const int ticks = to.editor->ticksOnScreen();
        to.editor->timerCallback();
        from.editor->timerCallback();

        // The other instance adopted the pair on its tick, while both racks switched stages.
        ASSERT_EQ (to.raw (id::osLive), static_cast<float> (round % 4)) << "round " << round;
        ASSERT_EQ (to.raw (id::osRender), renderIndex[round % 3]) << "round " << round;
        ASSERT_EQ (from.raw (id::inputGain), static_cast<float> (round % 13) - 6.0f);
        // The whole tick ran, the meters' reading included (sent only when it changed).
        ASSERT_EQ (to.editor->ticksOnScreen(), ticks + 1);

        // Saved state taken while the audio thread plays, and given back to the other instance.
        juce::MemoryBlock state;
        from.processor.getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);
        if (round % 10 == 9)
            to.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    a.waitForBlocks (8);
    b.waitForBlocks (8);
    EXPECT_TRUE (a.allFinite.load());
    EXPECT_TRUE (b.allFinite.load());
}

// An editor opened and closed again and again while its instance plays, each time through its
// start-up window, with an ASSIST run recording from the audio thread and cancelled by the page.
TEST (EditorThreads, EditorsComeAndGoWhileTheInstancePlays)
{
    PlayingInstance instance;

    for (int round = 0; round < 12; ++round)
    {
        instance.openEditor();
        instance.gesture ("assist.run", 1);

        for (int i = 0; i < 40; ++i)
        {
            instance.editor->timerCallback();
            if (i % 8 == 0)
                instance.gesture ("peak.reduction", 10.0 * (i / 8));
        }

        instance.waitForBlocks (4);
        EXPECT_GT (instance.processor.assist.recording().written(), 0) << "round " << round;
        instance.gesture ("assist.cancel", 1);
        EXPECT_FALSE (instance.processor.assist.recording().listening());
        EXPECT_EQ (instance.raw (id::peakReduction), 40.0f);
        instance.closeEditor();
    }

    EXPECT_TRUE (instance.allFinite.load());
}

#include "EditorHost.h"

#include <chrono>
#include <cmath>
#include <pthread.h>

namespace tb::e2e
{
namespace
{
    constexpr double kSineHz = 1000.0;
    constexpr float kSilentLevel = 1.0e-5f; // -100 dBFS

    bool allFinite (const juce::AudioBuffer<float>& block)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    return false;

        return true;
    }

    // A window without buttons: the driver, not a user, closes it. It goes on screen only once
    // the editor sits at its final place inside it: JUCE's Linux web view places its native
    // window when it first gets a peer and does not follow a later move of an ancestor within
    // the window, so an editor laid out after that would have its page drawn (and clicked)
    // off by the title bar.
    class EditorWindow final : public juce::DocumentWindow
    {
    public:
        EditorWindow (juce::Component& content, EditorHost::Placement placement)
            : DocumentWindow ("VARELLO", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (false);

            if (! placement.titleBar)
                setTitleBarHeight (0);

            setContentNonOwned (&content, true);
            setTopLeftPosition (placement.x, placement.y);
            addToDesktop();
            setVisible (true);
        }
    };
} // namespace

EditorHost::EditorHost()
    : proc (std::make_unique<OptoProcessor>())
{
    proc->setRateAndBufferSizeDetails (kRate, kBlock);
    proc->prepareToPlay (kRate, kBlock);
}

EditorHost::~EditorHost()
{
    stopAudio();
    closeEditor();
    proc->releaseResources();
}

void EditorHost::setSineLevelDb (float levelDb)
{
    sineGain.store (juce::Decibels::decibelsToGain (levelDb, -200.0f));
}

void EditorHost::setSilent()
{
    sineGain.store (0.0f);
}

void EditorHost::setModulation (float depth, float hz)
{
    modulationDepth.store (juce::jlimit (0.0f, 1.0f, depth));
    modulationHz.store (juce::jmax (0.0f, hz));
}

void EditorHost::startAudio()
{
    if (audioRunning.exchange (true))
        return;

    audio = std::thread ([this]
                         {
                             // Named, so that its CPU time can be told from the message thread's.
                             pthread_setname_np (pthread_self(), "audio");
                             audioLoop(); });
}

void EditorHost::stopAudio()
{
    audioRunning.store (false);

    if (audio.joinable())
        audio.join();
}

EditorHost::AudioCounts EditorHost::audioCounts() const noexcept
{
    return {blocksProcessed.load(), nonFiniteBlocks.load(), silentBlocks.load()};
}

void EditorHost::audioLoop()
{
    using Clock = std::chrono::steady_clock;
    const auto blockTime = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kBlock / kRate));

    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    const double step = juce::MathConstants<double>::twoPi * kSineHz / kRate;
    double phase = 0.0;
    double swellPhase = 0.0;
    auto due = Clock::now();

    while (audioRunning.load())
    {
        const float gain = sineGain.load();
        const double depth = modulationDepth.load();
        const double swellStep = juce::MathConstants<double>::twoPi * modulationHz.load() / kRate;

        for (int i = 0; i < kBlock; ++i)
        {
            const double swell = 1.0 - depth * 0.5 * (1.0 - std::cos (swellPhase));
            const float s = gain * static_cast<float> (swell * std::sin (phase));
            block.setSample (0, i, s);
            block.setSample (1, i, s);
            phase = std::fmod (phase + step, juce::MathConstants<double>::twoPi);
            swellPhase = std::fmod (swellPhase + swellStep, juce::MathConstants<double>::twoPi);
        }

        proc->processBlock (block, midi);

        if (! allFinite (block))
            nonFiniteBlocks.fetch_add (1);
        else if (gain > 0.0f && block.getMagnitude (0, kBlock) < kSilentLevel)
            silentBlocks.fetch_add (1);

        blocksProcessed.fetch_add (1);

        // A host's audio thread: one block per block period.
        due += blockTime;
        std::this_thread::sleep_until (due);
    }
}

void EditorHost::openEditor (const tb::PageViewFactory& views)
{
    openEditor (views, Placement{});
}

void EditorHost::openEditor (const tb::PageViewFactory& views, Placement placement)
{
    closeEditor();
    ed = std::make_unique<WebUiEditor> (*proc, views);
    editorWindow = std::make_unique<EditorWindow> (*ed, placement);
}

void EditorHost::closeEditor()
{
    // The window first, so the editor is no longer on screen when it is destroyed, as a host does.
    editorWindow.reset();
    ed.reset();
}

float EditorHost::plainValue (const char* paramId) const
{
    const auto* raw = proc->apvts.getRawParameterValue (paramId);
    return raw != nullptr ? raw->load() : std::nanf ("");
}

juce::Point<int> EditorHost::editorOnScreen() const
{
    return ed != nullptr ? ed->getScreenPosition() : juce::Point<int>();
}

unsigned long EditorHost::nativeWindowId() const
{
    if (editorWindow == nullptr || editorWindow->getPeer() == nullptr)
        return 0;

    return static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (editorWindow->getPeer()->getNativeHandle()));
}
} // namespace tb::e2e

#pragma once

#include "PluginProcessor.h"
#include "editor/WebUiEditor.h"

#include <atomic>
#include <memory>
#include <thread>

namespace tb::e2e
{
// Plays a host's part for one plug-in instance: the processor prepared at 48 kHz with 512-sample
// blocks, an audio thread that feeds it a stereo sine in real time, and the editor in a window
// on screen. Construction, destruction and the editor calls belong to the message thread.
class EditorHost
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;
    static constexpr int kWindowX = 40;
    static constexpr int kWindowY = 40;

    // Where the editor's window goes on screen. Without its title bar the window is the editor
    // and a 1-pixel border, so that two of them fit one above the other on a 1024-pixel screen.
    struct Placement
    {
        int x = kWindowX;
        int y = kWindowY;
        bool titleBar = true;
    };

    EditorHost();
    ~EditorHost();

    // Any thread. The sine's peak level in dBFS; the audio thread picks it up at its next block.
    void setSineLevelDb (float levelDb);
    void setSilent();
    // Any thread. Swells the sine's amplitude between (1 - depth) and 1 of its peak level, `hz`
    // times a second (a programme with some movement); depth 0, the default, is a steady sine.
    void setModulation (float depth, float hz);
    void startAudio();
    void stopAudio();

    // What the audio thread has seen of the processor's output since it started; any thread.
    struct AudioCounts
    {
        long long blocks = 0;
        long long nonFinite = 0; // blocks holding a sample that is not a finite number
        long long silent = 0;    // blocks below -100 dBFS throughout while the sine played
    };

    AudioCounts audioCounts() const noexcept;

    // Message thread. Opens a window holding a new editor built on `views`.
    void openEditor (const tb::PageViewFactory& views);
    void openEditor (const tb::PageViewFactory& views, Placement placement);
    void closeEditor();

    WebUiEditor* editor() const noexcept { return ed.get(); }
    OptoProcessor& processor() noexcept { return *proc; }

    // Raw (plain) value of a parameter; any thread.
    float plainValue (const char* paramId) const;

    // The editor's top-left corner on screen, in pixels. Message thread.
    juce::Point<int> editorOnScreen() const;

    // The window's native handle (an X window id), for screen capture. Message thread.
    unsigned long nativeWindowId() const;

private:
    void audioLoop();

    std::unique_ptr<OptoProcessor> proc;
    std::unique_ptr<WebUiEditor> ed;
    std::unique_ptr<juce::DocumentWindow> editorWindow;

    std::atomic<float> sineGain{0.0f};
    std::atomic<float> modulationDepth{0.0f};
    std::atomic<float> modulationHz{0.0f};
    std::atomic<bool> audioRunning{false};
    std::atomic<long long> blocksProcessed{0};
    std::atomic<long long> nonFiniteBlocks{0};
    std::atomic<long long> silentBlocks{0};
    std::thread audio;
};
} // namespace tb::e2e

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

    EditorHost();
    ~EditorHost();

    // Any thread. The sine's peak level in dBFS; the audio thread picks it up at its next block.
    void setSineLevelDb (float levelDb);
    void setSilent();
    void startAudio();
    void stopAudio();

    // Message thread. Opens a window holding a new editor built on `views`.
    void openEditor (const tb::PageViewFactory& views);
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
    std::atomic<bool> audioRunning{false};
    std::thread audio;
};
} // namespace tb::e2e

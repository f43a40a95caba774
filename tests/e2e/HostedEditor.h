#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tb::e2e
{
// One instance of a built plug-in bundle, loaded through JUCE's own plug-in hosting as a host
// does, and its editor as a host makes it: either left off screen (a host's probe for an editor)
// or put in a top-level window of its own. Message thread only.
class HostedEditor
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;
    static constexpr int kWindowX = 40;
    static constexpr int kWindowY = 40;

    // The instance of the one plug-in in `bundle` ("VST3" or "LV2"), prepared to play; null with
    // `error` set when it cannot be loaded.
    static std::unique_ptr<HostedEditor> load (const juce::String& formatName, const juce::File& bundle, juce::String& error);

    ~HostedEditor();

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }

    // Makes the editor and keeps it off screen: no parent, no window. False when the plug-in
    // gave none.
    bool makeEditorOffScreen();

    // Makes the editor if there is none and shows it in a top-level window on the desktop.
    bool showEditorInWindow();

    // The host's scale for the editor, as a host passes a screen's scale or its user's zoom on;
    // the window follows the editor's new size.
    void setEditorScale (float scale);

    // The two orders in which hosts take an editor down.
    enum class CloseOrder
    {
        windowFirst, // the window goes, then the editor it held
        editorFirst  // the editor is deleted while its window is still up
    };

    void closeEditor (CloseOrder order = CloseOrder::windowFirst);

    bool hasEditor() const noexcept { return editor != nullptr; }

    // The editor's area on screen; empty when it is not in a window.
    juce::Rectangle<int> editorOnScreen() const;

private:
    HostedEditor (std::unique_ptr<juce::AudioPluginFormat> format, std::unique_ptr<juce::AudioPluginInstance> instance);

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace tb::e2e

/*
 * Loads one plug-in of a named format (VST3 or LV2) from a bundle through JUCE's hosting classes,
 * prepares it at kRate and kBlock, and lets the test make its editor either off screen or inside a
 * plain window at a fixed screen position. The HostedEditor owns the format, the instance, the
 * editor and the window. The destructor closes the window and editor before it releases and
 * destroys the instance.
 */
#include "HostedEditor.h"

namespace tb::e2e
{
namespace
{
    // Any other name gives null, which load reports as an unknown format.
    std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
    {
        if (name == "VST3")
            return std::make_unique<juce::VST3PluginFormat>();

        if (name == "LV2")
            return std::make_unique<juce::LV2PluginFormat>();

        return {};
    }

    // A plain top-level window with no buttons: the test, not a user, closes it. It is put on
    // the desktop only once its content is in place, as a host shows a plug-in window.
    class EditorWindow final : public juce::DocumentWindow
    {
    public:
        explicit EditorWindow (juce::Component& content)
            : DocumentWindow ("VARELLO (hosted)", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (false);
            // The window does not own the editor; true sizes the window to fit it.
            setContentNonOwned (&content, true);
            setTopLeftPosition (HostedEditor::kWindowX, HostedEditor::kWindowY);
            addToDesktop();
            setVisible (true);
        }
    };
} // namespace

std::unique_ptr<HostedEditor> HostedEditor::load (const juce::String& formatName, const juce::File& bundle, juce::String& error)
{
    auto format = makeFormat (formatName);

    if (format == nullptr)
    {
        error = "no such format: " + formatName;
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, bundle.getFullPathName());

    // Zero descriptions and several both fail, with the count in the error.
    if (descriptions.size() != 1)
    {
        error = juce::String (descriptions.size()) + " plug-ins found in " + bundle.getFullPathName();
        return {};
    }

    // On failure the format writes its reason into error, and load passes it back.
    auto instance = format->createInstanceFromDescription (*descriptions[0], kRate, kBlock, error);

    if (instance == nullptr)
        return {};

    instance->setRateAndBufferSizeDetails (kRate, kBlock);
    instance->prepareToPlay (kRate, kBlock);
    return std::unique_ptr<HostedEditor> (new HostedEditor (std::move (format), std::move (instance)));
}

HostedEditor::HostedEditor (std::unique_ptr<juce::AudioPluginFormat> f, std::unique_ptr<juce::AudioPluginInstance> i)
    : format (std::move (f))
    , plugin (std::move (i))
{
}

HostedEditor::~HostedEditor()
{
    closeEditor();
    plugin->releaseResources();
    plugin.reset();
}

bool HostedEditor::makeEditorOffScreen()
{
    closeEditor();
    editor.reset (plugin->createEditorIfNeeded());
    return editor != nullptr;
}

bool HostedEditor::showEditorInWindow()
{
    // An editor made off screen is reused, so the same editor moves into the window.
    if (editor == nullptr)
        editor.reset (plugin->createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    window = std::make_unique<EditorWindow> (*editor);
    return true;
}

void HostedEditor::setEditorScale (float scale)
{
    if (editor != nullptr)
        editor->setScaleFactor (scale);
}

void HostedEditor::closeEditor (CloseOrder order)
{
    // With editorFirst the editor is destroyed while its window still holds it; otherwise the
    // window goes first, and the second reset then does nothing.
    if (order == CloseOrder::editorFirst)
        editor.reset();

    window.reset();
    editor.reset();
}

juce::Rectangle<int> HostedEditor::editorOnScreen() const
{
    // An off-screen editor, or one not yet showing, gives an empty rectangle.
    if (editor == nullptr || window == nullptr || ! editor->isShowing())
        return {};

    return editor->getScreenBounds();
}
} // namespace tb::e2e

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tb
{
// Whether the native window of a peer can be seen: mapped, with every ancestor mapped. A plug-in's
// editor is a child of a window of the host's, which the host may hide, minimise or keep closed
// without telling the editor, whose own showing test then still says yes; the window system knows.
// Message thread. Where there is no such question to ask (no X display, other platforms), a window
// counts as viewable.
class WindowViewability
{
public:
    WindowViewability();
    ~WindowViewability();

    bool isViewable (const juce::ComponentPeer& peer);

    // The answer to one question. A window the server does not know (BadWindow: the host destroyed
    // it) cannot be seen; a connection that broke says nothing about the window: the window counts
    // as viewable and the next question connects again, so that no editor sleeps for good on it.
    static bool answerFrom (bool gotReply, bool mapStateViewable, bool connectionBroken);

private:
    struct Connection;
    std::unique_ptr<Connection> connection; // made at the first question

    JUCE_DECLARE_NON_COPYABLE (WindowViewability)
};
} // namespace tb

// JUCE's questions about the window tree, asked by an editor inside a host: a window the host or
// the window manager destroys meanwhile must not raise an X error, since in a plug-in the
// process-wide error handler is the host's, and many hosts end the process on any X error.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

// Xlib's macros (None, Bool, ...) last, after every header they would break.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int xErrorsSeen = 0;

int recordXError (::Display*, XErrorEvent*)
{
    ++xErrorsSeen;
    return 0;
}

// Windows made on a connection of the test's own, as another client (a host) would.
struct OtherClient
{
    xcb_connection_t* xcb = xcb_connect (nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator (xcb_get_setup (xcb)).data->root;

    ~OtherClient() { xcb_disconnect (xcb); }

    xcb_window_t makeWindow (xcb_window_t parent)
    {
        const auto id = xcb_generate_id (xcb);
        xcb_create_window (xcb, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 100, 100, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window (xcb, id);
        sync();
        return id;
    }

    void destroy (xcb_window_t id)
    {
        xcb_destroy_window (xcb, id);
        sync();
    }

    void focus (xcb_window_t id)
    {
        xcb_set_input_focus (xcb, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
        sync();
    }

    void sync() { std::free (xcb_get_input_focus_reply (xcb, xcb_get_input_focus (xcb), nullptr)); }
};
} // namespace

TEST (WindowTree, QuestionsAboutWindowsOtherClientsOwnAnswerWithoutAnXError)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    juce::ScopedJuceInitialiser_GUI gui;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* x11 = juce::X11Symbols::getInstance();
    ASSERT_NE (windowSystem->getDisplay(), nullptr);

    // What a plug-in has: the host's handler, here one that counts instead of ending the process.
    const auto hostsHandler = x11->xSetErrorHandler (recordXError);

    OtherClient host;
    const auto frame = host.makeWindow (host.root);
    const auto pluginWindow = host.makeWindow (frame);
    const auto inside = host.makeWindow (pluginWindow);
    const auto gone = host.makeWindow (frame);
    host.destroy (gone);

    const auto sibling = host.makeWindow (frame);
    host.focus (inside);

    const struct
    {
        const char* label;
        ::Window window, possibleChild;
        bool expected;
    } rows[] = {
        {"a window itself", pluginWindow, pluginWindow, true},
        {"its child", pluginWindow, inside, true},
        {"its grandchild", frame, inside, true},
        {"its parent", inside, frame, false},
        {"a sibling", sibling, pluginWindow, false},
        {"a window destroyed meanwhile", frame, gone, false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        xErrorsSeen = 0;
        EXPECT_EQ (windowSystem->isParentWindowOf (row.window, row.possibleChild), row.expected);
        x11->xSync (windowSystem->getDisplay(), False);
        EXPECT_EQ (xErrorsSeen, 0);
    }

    // The focus is in the innermost window: inside the windows around it, not in its sibling.
    EXPECT_TRUE (windowSystem->isFocused (pluginWindow));
    EXPECT_TRUE (windowSystem->isFocused (frame));
    EXPECT_FALSE (windowSystem->isFocused (sibling));

    // The focused window goes: the focus falls back to its parent, and no question raises an error.
    xErrorsSeen = 0;
    host.destroy (inside);
    EXPECT_TRUE (windowSystem->isFocused (pluginWindow));
    EXPECT_FALSE (windowSystem->isParentWindowOf (pluginWindow, inside));
    x11->xSync (windowSystem->getDisplay(), False);
    EXPECT_EQ (xErrorsSeen, 0);

    x11->xSetErrorHandler (hostsHandler);
}

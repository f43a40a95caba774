#include "WindowViewability.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cstdlib>
 #include <xcb/xcb.h>
#endif

namespace tb
{
#if JUCE_LINUX || JUCE_BSD

// A connection of our own: a request that fails (the host destroyed its window first) comes back
// as an error in the reply instead of reaching the host's X error handler, which may end the
// process.
struct WindowViewability::Connection
{
    xcb_connection_t* xcb = nullptr;

    Connection()
    {
        xcb = xcb_connect (nullptr, nullptr);

        if (xcb_connection_has_error (xcb) != 0)
        {
            xcb_disconnect (xcb);
            xcb = nullptr;
        }
    }

    ~Connection()
    {
        if (xcb != nullptr)
            xcb_disconnect (xcb);
    }
};

WindowViewability::WindowViewability() = default;
WindowViewability::~WindowViewability() = default;

bool WindowViewability::isViewable (const juce::ComponentPeer& peer)
{
    if (connection == nullptr)
        connection = std::make_unique<Connection>();

    const auto window = static_cast<xcb_window_t> (reinterpret_cast<std::uintptr_t> (peer.getNativeHandle()));

    if (connection->xcb == nullptr || window == 0)
        return true;

    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_window_attributes_reply (connection->xcb,
                                                   xcb_get_window_attributes (connection->xcb, window),
                                                   &error);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free (reply);
    std::free (error);
    return viewable;
}

#else

struct WindowViewability::Connection
{
};

WindowViewability::WindowViewability() = default;
WindowViewability::~WindowViewability() = default;

bool WindowViewability::isViewable (const juce::ComponentPeer&)
{
    return true;
}

#endif
} // namespace tb

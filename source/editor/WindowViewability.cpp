#include "WindowViewability.h"

#if JUCE_LINUX || JUCE_BSD
 #include "HelperFailure.h"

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
        // JUCE shows its windows on ":0.0" where DISPLAY is unset; so do we ask there.
        xcb = xcb_connect (displayName (std::getenv ("DISPLAY")).c_str(), nullptr);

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

    if (connection->xcb == nullptr)
    {
        connection.reset();
        return true;
    }

    if (window == 0)
        return true;

    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_window_attributes_reply (connection->xcb,
                                                   xcb_get_window_attributes (connection->xcb, window),
                                                   &error);
    const bool broken = xcb_connection_has_error (connection->xcb) != 0;
    const bool viewable = answerFrom (reply != nullptr, reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE, broken);
    std::free (reply);
    std::free (error);

    if (broken)
        connection.reset();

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
bool WindowViewability::answerFrom (bool gotReply, bool mapStateViewable, bool connectionBroken)
{
    if (connectionBroken)
        return true;
    return gotReply && mapStateViewable;
}
} // namespace tb

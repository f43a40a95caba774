#pragma once

// The messages between a plug-in and its web-view helper program (Linux), in plain C++ so that
// the helper, which links no JUCE, reads and writes them with the same code as the plug-in. This
// header is the one description of the protocol.
//
// Lifecycle
// - The plug-in starts the helper with one end of a socket pair as fd 3, the X display's name as
//   its first argument, the temp folder it made for the helper as its second (also its TMPDIR;
//   absent if none could be made), and an environment cleaned of what would load other copies of
//   its libraries (HelperEnvironment.h). The helper's stderr goes to the plug-in, which keeps what
//   the helper says before it is ready (a loader's error) for its own diagnostic line.
// - The temp folder goes when the helper ends: the helper removes it when it ends by itself, the
//   plug-in once it has reaped a helper it had to end.
// - The helper's first message is `ready` (its toolkit is up) or `failed` (no display). A helper
//   that ends, or says nothing within the plug-in's start time-out, has failed to start.
// - The plug-in then opens views, each with an id of its own, and sends each view what it shows.
//   A view ends with `close` from the plug-in or with `gone` from the helper (its page's web
//   process ended, or the window it sat in was destroyed); after `gone` the helper has nothing
//   of that view left and the plug-in may open the same id again.
// - The end of the socket means quit, both ways: the helper ends when the plug-in closes its end,
//   and the plug-in takes a closed socket for a helper that has ended. A helper still running
//   kQuitGraceMs (HelperLink.h) after its socket closed is killed.
//
// A frame is a 32-bit little-endian length of what follows, a type byte, then the fields, each a
// 32-bit little-endian length and that many bytes. Fields are UTF-8 text or raw bytes; numbers go
// as decimal text. Geometry is in the X server's pixels; `scale` is how many of those one CSS pixel
// of the page takes (the page is laid out for a fixed size in CSS pixels, 1024 x 512 for the
// editor). A receiver ignores fields beyond those it knows, and a message whose view it does not
// have.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb::wire
{
enum class Type : std::uint8_t
{
    // Plug-in to helper; each names its view first.
    open = 1, // view, parent X window, x, y, width, height, ground colour (RRGGBB), scale
    place,    // view, parent X window, x, y, width, height, scale
    show,     // view
    hide,     // view
    load,     // view: go to the page root
    evaluate, // view, script
    resource, // view, request id, mime type ("" for not found), bytes
    close,    // view

    // Helper to plug-in.
    ready = 64, // WebKitGTK's version as "major.minor"
    failed,     // reason (a word of `reasons`), detail
    request,    // view, request id, path
    event,      // view, what the page emitted as JSON: {"eventId": ..., "payload": ...}
    loaded,     // view, URI of the page that finished loading
    gone        // view, a word of `goneBecause`
};

struct Message
{
    Type type{};
    std::vector<std::string> fields;

    bool operator== (const Message& other) const { return type == other.type && fields == other.fields; }
};

// Whether a type byte names a message of this format.
bool isKnownType (std::uint8_t type);

std::string encode (const Message& message);

// Reads frames from a byte stream that arrives in pieces. A stream that breaks the format (an
// unknown type, a field longer than its frame, a frame over kMaxFrameBytes) stays broken: the
// other side is not one of ours, or has gone wrong, and nothing more is read from it.
class Reader
{
public:
    static constexpr std::uint32_t kMaxFrameBytes = 64u << 20;

    void append (const char* bytes, std::size_t count);

    // The next whole message, if one has arrived.
    std::optional<Message> next();

    bool broken() const noexcept { return isBroken; }

private:
    std::string buffer;
    std::size_t readPos = 0;
    bool isBroken = false;
};

// Decimal text of an integer field, or nothing when it is not one exactly.
std::optional<long long> toInteger (const std::string& field);

// View ids run from 1 to kMaxViewId, so that both sides hold one in a plain int; any other field
// names no view.
constexpr long long kMaxViewId = 0x7fffffff;
std::optional<int> toViewId (const std::string& field);

// Scales a view may be shown at; text that is not a plain decimal in range gives 1.
constexpr double kMinScale = 0.25;
constexpr double kMaxScale = 8.0;
double toScale (const std::string& field);
std::string scaleText (double scale);

// Why the helper could not start.
namespace reasons
{
    constexpr const char* noDisplay = "display";
} // namespace reasons

// Why a view is gone.
namespace goneBecause
{
    constexpr const char* crashed = "crashed"; // its web process crashed
    constexpr const char* ended = "ended";     // its web process ended otherwise
    constexpr const char* window = "window";   // the window it sat in was destroyed
} // namespace goneBecause

// What the page's script calls to emit an event; the helper installs it in every page before the
// page's own scripts run. `handlerName` is the script message handler the helper registered.
std::string bridgeScript (const std::string& handlerName);

// The scheme and root under which the helper serves the pages it is handed. Nothing outside the
// scheme is loaded: no navigation, no subresource, no fetch, XMLHttpRequest or WebSocket.
constexpr const char* kPageScheme = "varello";
constexpr const char* kPageRoot = "varello://page/";

// Whether a loaded page's URI is under the page root.
bool isUnderPageRoot (const std::string& uri);

// The helper's content rules (WebKit's content-blocker JSON): block every load, then let the
// page's own scheme and inline data through.
std::string contentRules();
} // namespace tb::wire

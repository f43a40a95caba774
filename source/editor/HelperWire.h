#pragma once

// The messages between a plug-in and its web-view helper program (Linux), in plain C++ so that
// the helper, which links no JUCE, reads and writes them with the same code as the plug-in.
//
// A frame is a 32-bit little-endian length of what follows, a type byte, then the fields, each a
// 32-bit little-endian length and that many bytes. Fields are UTF-8 text or raw bytes; numbers go
// as decimal text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb::wire
{
enum class Type : std::uint8_t
{
    // Plug-in to helper; every one but `quit` names its view first.
    open = 1, // view, parent X window, x, y, width, height, ground colour (RRGGBB), event ids...
    place,    // view, parent X window, x, y, width, height
    show,     // view
    hide,     // view
    load,     // view: go to the page root
    evaluate, // view, script
    resource, // view, request id, mime type ("" for not found), bytes
    close,    // view
    quit,

    // Helper to plug-in.
    ready = 64, // the web engine is up
    failed,     // reason (see FailureReason), detail
    request,    // view, request id, path
    event,      // view, what the page emitted as JSON: {"eventId": ..., "payload": ...}
    loaded,     // view, URI of the page that finished loading
    gone        // view, detail: its web process ended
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

// The helper's first word on a failed start, and what it stands for.
namespace reasons
{
    constexpr const char* noDisplay = "display";
} // namespace reasons

// What the page's script calls to emit an event; the helper installs it in every page before the
// page's own scripts run. `handlerName` is the script message handler the helper registered.
std::string bridgeScript (const std::string& handlerName);

// The scheme and root under which the helper serves the pages it is handed.
constexpr const char* kPageScheme = "varello";
constexpr const char* kPageRoot = "varello://page/";

// Whether a loaded page's URI is under the page root.
bool isUnderPageRoot (const std::string& uri);
} // namespace tb::wire

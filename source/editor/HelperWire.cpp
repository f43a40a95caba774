/*
 * Encodes and decodes the frames of the protocol between the plug-in and its helper, and the
 * plain-text values carried in their fields. encode writes a length-prefixed body made of a type
 * byte and length-prefixed fields. Reader gathers bytes as they arrive, and next takes one whole
 * frame at a time, marking the stream broken at the first malformed one. The number, view-id and
 * scale converters read fields without locale-dependent parsing, and scaleText writes scales in
 * the form that toScale reads back. The remaining functions give the helper the bridge script, the
 * page-root test and the content rules for its web view.
 */
#include "HelperWire.h"

#include <cmath>
#include <cstring>

namespace tb::wire
{
namespace
{
    void putU32 (std::string& out, std::uint32_t v)
    {
        // The lowest byte goes first, so 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<char> ((v >> (8 * i)) & 0xffu));
    }

    std::uint32_t getU32 (const char* p)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t> (static_cast<unsigned char> (p[i])) << (8 * i);
        return v;
    }
} // namespace

bool isKnownType (std::uint8_t type)
{
    // There are two runs of known values, open to close and ready to gone. Zero and any byte
    // between the two runs are unknown.
    return (type >= static_cast<std::uint8_t> (Type::open) && type <= static_cast<std::uint8_t> (Type::close))
        || (type >= static_cast<std::uint8_t> (Type::ready) && type <= static_cast<std::uint8_t> (Type::gone));
}

std::string encode (const Message& message)
{
    std::string body;
    // The type byte is part of the body, so the frame's length counts it. A message with one
    // 3-byte field has a body of 1 + 4 + 3 = 8 bytes, and 12 bytes in all.
    body.push_back (static_cast<char> (message.type));

    for (const auto& field : message.fields)
    {
        putU32 (body, static_cast<std::uint32_t> (field.size()));
        body += field;
    }

    std::string frame;
    frame.reserve (body.size() + 4);
    putU32 (frame, static_cast<std::uint32_t> (body.size()));
    return frame + body;
}

void Reader::append (const char* bytes, std::size_t count)
{
    // Once the stream is broken, nothing more is kept.
    if (isBroken)
        return;

    // What was read already goes once it is a good part of the buffer, not on every message.
    if (readPos > 0 && readPos >= buffer.size() / 2)
    {
        // For example, with 100 bytes buffered and 60 already read, the 60 are erased before the
        // append; with 40 read, they stay.
        buffer.erase (0, readPos);
        readPos = 0;
    }

    buffer.append (bytes, count);
}

std::optional<Message> Reader::next()
{
    // Fewer than four unread bytes cannot yet hold a length.
    if (isBroken || buffer.size() - readPos < 4)
        return std::nullopt;

    const auto length = getU32 (buffer.data() + readPos);

    // A length of zero cannot hold the type byte. A length over the limit is refused before its
    // bytes are waited for.
    if (length == 0 || length > kMaxFrameBytes)
    {
        isBroken = true;
        return std::nullopt;
    }

    // An incomplete frame leaves readPos where it is, so the next call, after more bytes arrive,
    // reads the same length again.
    if (buffer.size() - readPos - 4 < length)
        return std::nullopt;

    const char* body = buffer.data() + readPos + 4;
    const auto type = static_cast<std::uint8_t> (body[0]);

    if (! isKnownType (type))
    {
        isBroken = true;
        return std::nullopt;
    }

    Message message{static_cast<Type> (type), {}};
    std::uint32_t at = 1;

    // at counts from the type byte, so the fields must fill exactly length - 1 bytes. One to three
    // trailing bytes, too few for a length, break the stream.
    while (at < length)
    {
        if (length - at < 4)
        {
            isBroken = true;
            return std::nullopt;
        }

        const auto size = getU32 (body + at);
        at += 4;

        // The test is written as size > length - at, not at + size > length, so that a huge size
        // cannot wrap around.
        if (size > length - at)
        {
            isBroken = true;
            return std::nullopt;
        }

        message.fields.emplace_back (body + at, size);
        at += size;
    }

    // readPos moves only once the whole frame has parsed, so a broken frame is never consumed.
    readPos += 4 + length;
    return message;
}

std::optional<long long> toInteger (const std::string& field)
{
    // At most 18 characters keeps v inside long long with no overflow check, since 18 nines are
    // below 2^63. An empty field or a lone "-" gives nothing, a "+" sign is rejected, and leading
    // zeros are accepted.
    if (field.empty() || field.size() > 18)
        return std::nullopt;

    std::size_t i = field[0] == '-' ? 1 : 0;
    if (i == field.size())
        return std::nullopt;

    long long v = 0;
    for (; i < field.size(); ++i)
    {
        if (field[i] < '0' || field[i] > '9')
            return std::nullopt;
        v = v * 10 + (field[i] - '0');
    }

    return field[0] == '-' ? -v : v;
}

std::optional<int> toViewId (const std::string& field)
{
    const auto v = toInteger (field);
    // Zero, negative numbers and anything past kMaxViewId name no view.
    if (! v || *v < 1 || *v > kMaxViewId)
        return std::nullopt;
    return static_cast<int> (*v);
}

double toScale (const std::string& field)
{
    // Digits with at most one point, nothing else: no sign, exponent, locale or white space.
    if (field.size() > 12)
        return 1.0;

    double scale = 0.0, place = 0.0; // place: the next fraction digit's weight, 0 before the point
    bool digit = false;
    for (const char c : field)
    {
        // A second point falls through to the digit test and rejects the field.
        if (c == '.' && place == 0.0)
            place = 0.1;
        else if (c < '0' || c > '9')
            return 1.0;
        else if (place == 0.0)
            scale = scale * 10.0 + (c - '0');
        else
        {
            // For example, "1.25" gives 1, then 1 + 2 × 0.1 = 1.2, then 1.2 + 5 × 0.01 = 1.25.
            scale += (c - '0') * place;
            place /= 10.0;
        }
        digit = digit || (c >= '0' && c <= '9');
    }

    // A field of only "." has no digit and gives 1. So does an out-of-range value such as "9" or
    // "0.1", which gives 1 rather than the nearest bound.
    return digit && scale >= kMinScale && scale <= kMaxScale ? scale : 1.0;
}

std::string scaleText (double scale)
{
    // NaN, infinities and out-of-range scales go as 1.0000, which is what toScale would make of
    // them.
    if (! std::isfinite (scale) || scale < kMinScale || scale > kMaxScale)
        scale = 1.0;

    // Not printf: a host may have set a locale whose decimal point is a comma.
    const auto tenThousandths = static_cast<long long> (std::llround (scale * 10000.0));
    // For example, 1.25 gives 12500, which splits into "1" and "2500". Padding keeps 1.05, which
    // gives 10500, as "1.0500" rather than "1.500".
    auto fraction = std::to_string (tenThousandths % 10000);
    fraction.insert (0, 4 - fraction.size(), '0');
    return std::to_string (tenThousandths / 10000) + "." + fraction;
}

std::string bridgeScript (const std::string& handlerName)
{
    // The page asks for nothing but emitEvent. The payload goes as JSON, as the plug-in reads it.
    return "(function(){var h=window.webkit.messageHandlers['" + handlerName + "'];"
                                                                               "window.__JUCE__={backend:{emitEvent:function(id,payload){"
                                                                               "h.postMessage(JSON.stringify({eventId:String(id),payload:payload===undefined?null:payload}));}}};})();";
}

bool isUnderPageRoot (const std::string& uri)
{
    // The test is a prefix match, so a URI that is shorter than the root, or that only starts like
    // it without the final slash, does not count.
    return uri.compare (0, std::strlen (kPageRoot), kPageRoot) == 0;
}

std::string contentRules()
{
    // The block-all rule must come first, because each ignore-previous-rules entry lets its scheme
    // through by undoing the rules before it.
    return std::string (R"([{"trigger":{"url-filter":".*"},"action":{"type":"block"}},)")
         + R"({"trigger":{"url-filter":"^)" + kPageScheme + R"(:"},"action":{"type":"ignore-previous-rules"}},)"
         + R"({"trigger":{"url-filter":"^data:"},"action":{"type":"ignore-previous-rules"}},)"
         + R"({"trigger":{"url-filter":"^blob:"},"action":{"type":"ignore-previous-rules"}}])";
}
} // namespace tb::wire

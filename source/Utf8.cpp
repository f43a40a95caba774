/*
 * Checks and decodes UTF-8 one sequence at a time. sequenceLength judges only the sequence at the
 * start of the bytes. isValid walks the whole view with it and fails at the first byte that starts
 * none. decodeLossy walks the same way but replaces a bad byte and carries on.
 */
#include "Utf8.h"

#include <string>

namespace tb::utf8
{
size_t sequenceLength (std::string_view bytes) noexcept
{
    if (bytes.empty())
        return 0;

    const auto byteAt = [bytes] (size_t i) { return static_cast<unsigned char> (bytes[i]); };
    const auto lead = byteAt (0);
    size_t extra = 0; // continuation bytes after the lead byte

    if (lead < 0x80)
        return 1;
    // Other leads return 0: 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could only start
    // overlong forms, and 0xf5 upward would exceed U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf)
        extra = 1;
    else if (lead >= 0xe0 && lead <= 0xef)
        extra = 2;
    else if (lead >= 0xf0 && lead <= 0xf4)
        extra = 3;
    else
        return 0;

    // A sequence cut short by the end fails here; for example lead 0xe2 with two bytes in all
    // gives extra 2 >= 2.
    if (extra >= bytes.size())
        return 0;

    for (size_t k = 1; k <= extra; ++k)
        if ((byteAt (k) & 0xc0) != 0x80)
            return 0;

    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    const auto second = byteAt (1);
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90)
        || (lead == 0xf4 && second > 0x8f))
        return 0;

    return extra + 1;
}

bool isValid (std::string_view bytes) noexcept
{
    while (! bytes.empty())
    {
        const auto length = sequenceLength (bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix (length);
    }
    return true;
}

juce::String decodeLossy (std::string_view bytes)
{
    // With no zero byte, find gives npos and substr keeps every byte.
    bytes = bytes.substr (0, bytes.find ('\0'));
    std::string wellFormed;
    wellFormed.reserve (bytes.size());

    while (! bytes.empty())
    {
        const auto length = sequenceLength (bytes);
        wellFormed.append (length == 0 ? std::string_view ("\xef\xbf\xbd") : bytes.substr (0, length));
        // A bad start skips just one byte, so the next byte is tried as a new lead: 0xe2 0x41
        // gives the replacement and then "A".
        bytes.remove_prefix (length == 0 ? 1 : length);
    }

    return juce::String::fromUTF8 (wellFormed.data(), static_cast<int> (wellFormed.size()));
}
} // namespace tb::utf8

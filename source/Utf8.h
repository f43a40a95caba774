#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

// Strict UTF-8 for bytes from outside (a host's state block, a command line). The framework's
// own reader takes malformed sequences in, and its string operations then disagree about where
// characters end, up to reading past the end of the text.
namespace tb::utf8
{
// The length of the well-formed sequence at the start of bytes (continuation bytes where needed,
// no overlong form, no surrogate, nothing above U+10FFFF), or 0 when it starts with none.
size_t sequenceLength (std::string_view bytes) noexcept;

bool isValid (std::string_view bytes) noexcept;

// The bytes as text, each byte that starts no well-formed sequence read as U+FFFD; a zero byte
// ends the text.
juce::String decodeLossy (std::string_view bytes);
} // namespace tb::utf8

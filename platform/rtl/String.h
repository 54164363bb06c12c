#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The program's text type: UTF-16, as the window and its handlers see it.
// Conversions to bytes happen only at the toolkit and OS boundaries.
using String = std::u16string;

namespace rtl {

// UTF-16 to UTF-8. A lone U+DC80..U+DCFF is the byte 0x80..0xFF that
// FromSystemBytes kept in it, and becomes that byte again; any other lone
// surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; every byte sequence that is not valid UTF-8 becomes U+FFFD.
// For text that is only ever shown (messages, answers, file contents).
String FromUtf8(std::string_view bytes);

// UTF-8 to UTF-16 for bytes that name something to the system (parameters,
// paths read from the environment or the system): a byte that is not part of
// a valid sequence becomes the lone surrogate U+DC80..U+DCFF of its value, so
// ToUtf8 gives back the very bytes and such a name reaches the system
// unchanged. The text is then not well formed (IsWellFormed).
String FromSystemBytes(std::string_view bytes);

// No lone surrogate: the text is whole characters, as valid UTF-8 decodes to.
bool IsWellFormed(std::u16string_view text);

// Plain decimal digits, a leading "-" for negative values, no grouping.
String IntToStr(std::int64_t value);

// Convenience for literals and ASCII-only text in the code.
String FromAscii(std::string_view ascii);

}  // namespace rtl

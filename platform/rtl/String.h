#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The program's text type: UTF-16, as the window and its handlers see it.
// Conversions to bytes happen only at the toolkit and OS boundaries.
using String = std::u16string;

namespace rtl {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; every byte sequence that is not valid UTF-8 becomes U+FFFD.
String FromUtf8(std::string_view bytes);

// No lone surrogate: the text is whole characters, as valid UTF-8 decodes to.
bool IsWellFormed(std::u16string_view text);

// Plain decimal digits, a leading "-" for negative values, no grouping.
String IntToStr(std::int64_t value);

// Convenience for literals and ASCII-only text in the code.
String FromAscii(std::string_view ascii);

}  // namespace rtl

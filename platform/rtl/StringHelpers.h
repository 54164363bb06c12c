#pragma once

#include <string>
#include <string_view>

#include "String.h"

namespace rtl {

// Without the blanks and tabs at either end: the white space that protocol
// text allows around its values. Other control characters stay.
std::string_view TrimBlanks(std::string_view text);

// A-Z become a-z; every other character, outside ASCII too, stays as it is,
// so the result never depends on the user's locale.
std::string AsciiLowerCase(std::string_view text);
String AsciiLowerCase(std::u16string_view text);

}  // namespace rtl

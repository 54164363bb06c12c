#pragma once

#include <string_view>

#include "String.h"

namespace rtl {

// Decodes bytes from the character set of the user's locale (LC_CTYPE);
// bytes the set does not define become U+FFFD.
String DecodeLocale(std::string_view bytes);

}  // namespace rtl

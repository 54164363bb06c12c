#pragma once

#include <string_view>

#include "String.h"

namespace rtl {

// Decodes bytes from the named character set (as nl_langinfo(CODESET) names
// it); bytes the set does not define become U+FFFD. UTF-8 and plain ASCII go
// through FromUtf8, as does a set the C library cannot convert from.
String DecodeCodeSet(std::string_view bytes, std::string_view codeSet);

}  // namespace rtl

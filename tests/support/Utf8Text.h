#pragma once

#include <string>

#include "String.h"

namespace testsupport {

// Tests write their expectations in UTF-8 and compare the program's texts in it.
inline String U(const std::string& utf8) { return rtl::FromUtf8(utf8); }
inline std::string Utf8(const String& text) { return rtl::ToUtf8(text); }

}  // namespace testsupport

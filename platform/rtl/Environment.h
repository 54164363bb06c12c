#pragma once

#include <optional>
#include <string>

#include "String.h"

// The one place where the program reads its environment.
namespace rtl {

// The environment variable decoded from UTF-8; false when it is not defined.
bool GetEnvironmentVariable(const char* name, String& value);
// The variable's bytes as the system holds them, for values that are joined
// to other bytes (paths) before they are decoded.
std::optional<std::string> EnvironmentBytes(const char* name);
// The whole environment, as a started program inherits it.
char* const* EnvironmentBlock();

}  // namespace rtl

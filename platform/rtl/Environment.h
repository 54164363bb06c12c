#pragma once

#include "String.h"

namespace rtl {

// The environment variable decoded from UTF-8; false when it is not defined.
bool GetEnvironmentVariable(const char* name, String& value);

}  // namespace rtl

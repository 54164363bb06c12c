#pragma once

#include <string>

namespace rtl {

// The C library's text for an error number (strerror), safe to call from
// any thread.
std::string SystemErrorText(int errorNumber);

}  // namespace rtl

#include "SystemError.h"

#include <cstring>

namespace rtl {

namespace {

// strerror_r comes in two flavours: the XSI one fills the buffer and returns
// an int, the GNU one may return a pointer to a static text instead.
[[maybe_unused]] const char* Pick(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* Pick(const char* result, const char*) { return result; }

}  // namespace

std::string SystemErrorText(int errorNumber) {
  char buffer[256] = {};
  const char* text = Pick(strerror_r(errorNumber, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(errorNumber);
  return text;
}

}  // namespace rtl

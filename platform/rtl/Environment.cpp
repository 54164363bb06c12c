#include "Environment.h"

#include <cstdlib>

namespace rtl {

bool GetEnvironmentVariable(const char* name, String& value) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return false;
  value = FromUtf8(raw);
  return true;
}

}  // namespace rtl

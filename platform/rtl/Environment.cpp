/*
 * Reads environment variables through getenv, copying their bytes at once, and hands out the live
 * environ for programs that are started.
 */
#include "Environment.h"

#include <cstdlib>

extern char** environ;

namespace rtl {

std::optional<std::string> EnvironmentBytes(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  return std::string(raw);
}

bool GetEnvironmentVariable(const char* name, String& value) {
  const auto raw = EnvironmentBytes(name);
  if (!raw) return false;
  value = FromUtf8(*raw);
  return true;
}

char* const* EnvironmentBlock() { return environ; }

}  // namespace rtl

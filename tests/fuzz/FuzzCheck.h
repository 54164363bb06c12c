#pragma once

#include <cstdio>
#include <cstdlib>

#include "String.h"

// A broken rule must stop the run with a crash, so that libFuzzer keeps the
// input; the text goes to stderr first because the abort alone says nothing.
namespace fuzz {

inline void PrintUnits(const char* label, const String& text) {
  std::fprintf(stderr, "  %s (%zu units):", label, text.size());
  for (char16_t c : text) std::fprintf(stderr, " %04X", static_cast<unsigned>(c));
  std::fprintf(stderr, "\n");
}

[[noreturn]] inline void Fail(const char* rule) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

[[noreturn]] inline void Fail(const char* rule, const String& expected, const String& actual) {
  std::fprintf(stderr, "broken rule: %s\n", rule);
  PrintUnits("expected", expected);
  PrintUnits("actual", actual);
  std::abort();
}

}  // namespace fuzz

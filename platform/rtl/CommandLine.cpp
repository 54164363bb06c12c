/*
 * Keeps the process arguments as raw bytes in one function-local vector, which SetCommandLine
 * fills and ParamCount and ParamStr read.
 */
#include "CommandLine.h"

#include <utility>

namespace rtl {

namespace {

std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  // Stops at the first null entry even when argc counts more, and takes nothing when argv itself
  // is null.
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  SetCommandLine(std::move(arguments));
}

void SetCommandLine(std::vector<std::string> arguments) { Arguments() = std::move(arguments); }

int ParamCount() {
  const auto& arguments = Arguments();
  // The program path is not counted: three entries give 2, and one or none give 0.
  return arguments.size() < 2 ? 0 : static_cast<int>(arguments.size() - 1);
}

String ParamStr(int index) {
  const auto& arguments = Arguments();
  if (index < 0 || static_cast<std::size_t>(index) >= arguments.size()) return String();
  return FromSystemBytes(arguments[static_cast<std::size_t>(index)]);
}

}  // namespace rtl

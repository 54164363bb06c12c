#pragma once

#include <string>
#include <vector>

#include "String.h"

namespace rtl {

// Keeps the process arguments; main() calls this before anything else.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(std::vector<std::string> arguments);

// The number of arguments after the program's own path.
int ParamCount();
// Argument i decoded from UTF-8, bytes that are not valid UTF-8 kept as they
// are (FromSystemBytes), so that ToUtf8 gives the argument back unchanged;
// empty text beyond ParamCount().
String ParamStr(int index);

}  // namespace rtl

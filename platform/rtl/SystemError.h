#pragma once

#include <string>

#include "String.h"

namespace rtl {

// The C library's text for an error number (strerror), safe to call from
// any thread.
std::string SystemErrorText(int errorNumber);
// The same text, decoded for the user.
inline String SystemErrorMessage(int errorNumber) { return FromUtf8(SystemErrorText(errorNumber)); }

// How a system call failed: the system's error number and the path the call
// was made on, so whoever turns it into an error of its own has both at hand.
// Number 0 means the call succeeded.
struct TSystemError {
  int Number = 0;
  std::string Path;  // as handed to the system (UTF-8); empty when no path was involved

  explicit operator bool() const { return Number != 0; }
  // The system's text for Number, decoded for the user.
  String Text() const { return SystemErrorMessage(Number); }
};

}  // namespace rtl

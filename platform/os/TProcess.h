#pragma once

#include <vector>

#include "String.h"

class TProcess {
 public:
  // Starts the program, looked up on PATH, with these arguments (no shell in
  // between), inheriting environment, folder and standard streams, and waits
  // for it. Returns its exit status, 128 + the signal's number when a signal
  // ended it, or -1 when it could not be started; then startError, when
  // given, holds the system's error number that says why (ENOENT: not found
  // or no program named, EACCES: not executable, EINVAL: a NUL inside an
  // argument). startError is 0 once the program has started; a -1 then means
  // that its end could not be learned.
  static int Execute(const String& program, const std::vector<String>& arguments, int* startError = nullptr);

  // Starts the program as Execute does but does not wait for it: it returns
  // once the program runs, and the program goes on after this process ends.
  // No zombie is left behind while this process runs. Returns false when the
  // program could not be started; startError then says why, as for Execute.
  static bool Start(const String& program, const std::vector<String>& arguments, int* startError = nullptr);

  // The desktop's command that opens a file with its default application.
  static String DesktopOpener();
};

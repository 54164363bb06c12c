#pragma once

#include <sys/types.h>

#include <vector>

#include "String.h"

class TProcess {
 public:
  // Starts the program, looked up on PATH, with these arguments (no shell in
  // between), inheriting environment, folder and standard streams, and
  // returns as soon as it runs: nothing waits for it to end, and it goes on
  // after this process has ended. Its end is collected in the background, so
  // it leaves no zombie behind while this process runs. Returns its process
  // id, or -1 when it could not be started; then startError, when given,
  // holds the system's error number that says why (ENOENT: not found or no
  // program named, EACCES: not executable, EINVAL: a NUL inside an
  // argument), and 0 once the program has started.
  static pid_t Start(const String& program, const std::vector<String>& arguments, int* startError = nullptr);

  // The desktop's command that opens a file with its default application.
  static String DesktopOpener();
};

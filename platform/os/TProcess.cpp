#include "TProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "EndingSignals.h"
#include "Environment.h"
#include "SystemCalls.h"

namespace {

// Restores what a freshly started program expects: no blocked signals, and
// the default action for SIGPIPE (network code in this process may ignore it)
// and for what this process ignores for itself (SIGXFSZ, so that a write
// beyond the file-size limit fails instead of ending the program). What the
// caller of this program chose to ignore stays ignored.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    error_ = posix_spawnattr_init(&attr_);
    if (error_ != 0) return;
    valid_ = true;
    sigset_t none;
    sigset_t standard = rtl::SignalsIgnoredHere();
    sigemptyset(&none);
    sigaddset(&standard, SIGPIPE);
    for (const int error : {posix_spawnattr_setsigmask(&attr_, &none), posix_spawnattr_setsigdefault(&attr_, &standard),
                            posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)}) {
      if (error_ == 0) error_ = error;
    }
  }
  ~SpawnAttributes() {
    if (valid_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // Why the attributes could not be set up; a program started without them
  // would inherit this process's blocked signals, so it is not started.
  int Error() const { return error_; }
  const posix_spawnattr_t* Get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool valid_ = false;
  int error_ = 0;
};

// Waits for the program's end on a thread of its own, so that its entry in
// the process table goes once it has ended. The program may run for as long
// as the user keeps the file open (an archive manager, say), and nobody here
// waits for that. Where no thread can be had, the entry stays until this
// process ends, which follows the opener's start at once anyway.
void CollectEnd(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      static_cast<void>(rtl::RetryInterrupted([&] { return waitpid(pid, &status, 0); }));
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

pid_t TProcess::Start(const String& program, const std::vector<String>& arguments, int* startError) {
  int ignored = 0;
  int& why = startError != nullptr ? *startError : ignored;
  why = 0;
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(rtl::ToUtf8(program));
  for (const String& argument : arguments) words.push_back(rtl::ToUtf8(argument));
  if (words.front().empty()) {
    why = ENOENT;
    return -1;
  }
  // A NUL would silently cut the argument short; such a call cannot be made.
  for (const std::string& word : words) {
    if (word.find('\0') != std::string::npos) {
      why = EINVAL;
      return -1;
    }
  }

  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  if (attributes.Error() != 0) {
    why = attributes.Error();
    return -1;
  }
  pid_t pid = 0;
  // The C library reports a failed exec (not found, not executable) here,
  // not as an exit status of the child.
  if (const int error = posix_spawnp(&pid, argv[0], nullptr, attributes.Get(), argv.data(), rtl::EnvironmentBlock());
      error != 0) {
    why = error;
    return -1;
  }
  CollectEnd(pid);
  return pid;
}

String TProcess::DesktopOpener() {
#ifdef __APPLE__
  return u"open";
#else
  return u"xdg-open";
#endif
}

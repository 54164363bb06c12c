#include "EndingSignals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "TemporaryFiles.h"

namespace rtl {

namespace {

// SIGPIPE is left out: the network layer meets it on a closed connection and
// has it reported as an error instead. SIGKILL and SIGSTOP cannot be caught.
constexpr std::array kEndingSignals{SIGTERM, SIGINT,  SIGHUP,    SIGQUIT, SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// Written once by CleanUpOnSignals, before any thread that could read it.
sigset_t ignoredHere;
bool ignoredHereSet = false;
// The thread that makes and hands over the files of downloads.
pid_t mainThread = 0;

pid_t ThisThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void EndOnSignal(int signal) {
  // The system hands a signal sent to the process to any thread that does
  // not hold it off, and the main thread holds the ending signals off while a
  // download file gets or loses its name. Handled on another thread, the
  // clean-up could miss a file that has its name but is not registered yet:
  // the signal goes on to the main thread, which takes it once it lets it in.
  if (mainThread != 0 && ThisThread() != mainThread) {
    const int saved = errno;
    syscall(SYS_tgkill, getpid(), mainThread, signal);
    errno = saved;
    return;
  }
  RemoveTemporaryFiles();
  // The signal is held while its handler runs: raised again with the default
  // action, it ends the program the moment the handler returns.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  raise(signal);
}

}  // namespace

std::span<const int> EndingSignals() { return kEndingSignals; }

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

void CleanUpOnSignals() {
  mainThread = ThisThread();
  if (!ignoredHereSet) {
    sigemptyset(&ignoredHere);
    ignoredHereSet = true;
  }
  for (int signal : kEndingSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = EndOnSignal;
    // One clean-up at a time on a thread: a second signal waits for the end of the first.
    handler.sa_mask = EndingSignalSet();
    sigaction(signal, &handler, nullptr);
  }
  struct sigaction previous {};
  if (sigaction(SIGXFSZ, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGXFSZ, &ignore, nullptr) == 0) sigaddset(&ignoredHere, SIGXFSZ);
  }
}

sigset_t SignalsIgnoredHere() {
  sigset_t set;
  sigemptyset(&set);
  if (ignoredHereSet) set = ignoredHere;
  return set;
}

}  // namespace rtl

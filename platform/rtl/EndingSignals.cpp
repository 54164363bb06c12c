#include "EndingSignals.h"

#include <array>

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

void EndOnSignal(int signal) {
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

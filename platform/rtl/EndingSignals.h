#pragma once

#include <signal.h>

#include <span>

// What the program does about the signals that would end it: a download in
// progress must not stay behind under its name, and a file that outgrows the
// file-size limit is a failed write like a full disk, not a silent death.
namespace rtl {

// The signals whose default action ends the program without a word and that
// can be caught. The one list: the clean-up is installed for these, and they
// are held off while a file beside the target changes hands.
std::span<const int> EndingSignals();
// The same signals as a set, for the signal mask.
sigset_t EndingSignalSet();

// Called once at the start, on the main thread, before any thread exists.
// Every ending signal
// that the caller did not ignore removes the files of downloads in progress
// (rtl::RemoveTemporaryFiles) and then ends the program as it would have, so
// the caller still sees which signal it was. One the caller ignored (nohup)
// stays ignored and gets no handler. SIGXFSZ is ignored, unless the caller
// set it otherwise than to its default: a write beyond the file-size limit
// then fails with EFBIG and is reported. A signal that another thread takes
// is passed on to the main thread, so that the signals it holds off while a
// download file changes hands are held off for the whole program.
void CleanUpOnSignals();

// The signals that CleanUpOnSignals set to be ignored although the caller had
// left them at their default action (SIGXFSZ). An ignored signal stays
// ignored across exec, so a program started from here must get these back at
// their default action; empty before CleanUpOnSignals.
sigset_t SignalsIgnoredHere();

}  // namespace rtl

#pragma once

#include <string>

namespace rtl {

// The files of downloads in progress, kept where a signal handler or the
// immediate end of the process can still find and remove them.
//
// Registers a path (UTF-8); returns a slot for Unregister, or -1 when every
// slot is taken (the file is then simply not cleaned up on a sudden end).
int RegisterTemporaryFile(const std::string& path);
// Takes the file out of the clean-up. Once this returns, no clean-up is at
// work on it nor will be, on any thread: its owner may then rename or remove
// it, and the name may bear another run's file at once without a late
// clean-up removing that. (Waits for a clean-up that is removing files on
// another thread; the process ends with it.)
void UnregisterTemporaryFile(int slot) noexcept;
// Unlinks every registered file. Async-signal-safe: only lock-free atomics
// and unlink(2), so a signal handler may call it.
void RemoveTemporaryFiles() noexcept;

}  // namespace rtl

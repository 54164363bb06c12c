#pragma once

#include <string>

namespace rtl {

// The files of downloads in progress, kept where a signal handler or the
// immediate end of the process can still find and remove them.
//
// Registers a path (UTF-8); returns a slot for Unregister, or -1 when every
// slot is taken (the file is then simply not cleaned up on a sudden end).
int RegisterTemporaryFile(const std::string& path);
void UnregisterTemporaryFile(int slot) noexcept;
// Unlinks every registered file. Async-signal-safe: only atomic loads and
// unlink(2), so a signal handler may call it.
void RemoveTemporaryFiles() noexcept;

}  // namespace rtl

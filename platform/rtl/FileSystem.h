#pragma once

#include <sys/types.h>

#include "String.h"
#include "SystemError.h"

namespace rtl {

// Which file a directory entry names: the same pair means the same file.
struct TFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// True for an existing entry that is not a folder, links followed.
bool FileExists(const String& path);
// Removes the directory entry (for a link, the link itself); false when it
// could not be removed.
[[nodiscard]] bool DeleteFile(const String& path);
// Removes the entry only while it still names that very file (no link
// followed); an entry that names anything else, or nothing, is left alone
// without an error. The error says why the file could not be removed, or
// why the entry could not be looked at; removed, when given, whether this
// call removed it.
[[nodiscard]] TSystemError DeleteFileIfSame(const String& path, const TFileIdentity& identity,
                                            bool* removed = nullptr);
// The text up to and including the last "/"; empty when there is none.
String ExtractFilePath(const String& path);
// The path as the user would look for it: a relative one joined to the
// current folder, otherwise as given.
String AbsoluteFileName(const String& path);

}  // namespace rtl

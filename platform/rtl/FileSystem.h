#pragma once

#include "String.h"

namespace rtl {

// True for an existing entry that is not a folder, links followed.
bool FileExists(const String& path);
// Removes the directory entry (for a link, the link itself).
bool DeleteFile(const String& path);
// The text up to and including the last "/"; empty when there is none.
String ExtractFilePath(const String& path);

}  // namespace rtl

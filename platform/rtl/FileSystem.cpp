#include "FileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

bool FileExists(const String& path) {
  struct stat info {};
  if (stat(ToUtf8(path).c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode);
}

bool DeleteFile(const String& path) { return unlink(ToUtf8(path).c_str()) == 0; }

String ExtractFilePath(const String& path) {
  const auto slash = path.rfind(u'/');
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

}  // namespace rtl

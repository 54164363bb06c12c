#include "FileSystem.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace rtl {

bool FileExists(const String& path) {
  struct stat info {};
  if (stat(ToUtf8(path).c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode);
}

bool DeleteFile(const String& path) { return unlink(ToUtf8(path).c_str()) == 0; }

bool DeleteFileIfSame(const String& path, const TFileIdentity& identity) {
  const std::string name = ToUtf8(path);
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (TFileIdentity{info.st_dev, info.st_ino} != identity) return false;
  return unlink(name.c_str()) == 0;
}

String ExtractFilePath(const String& path) {
  const auto slash = path.rfind(u'/');
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

String AbsoluteFileName(const String& path) {
  if (!path.empty() && path.front() == u'/') return path;
  std::string cwd(PATH_MAX, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(cwd.find('\0'));
  String absolute = FromUtf8(cwd);
  if (path.empty()) return absolute;
  if (absolute.empty() || absolute.back() != u'/') absolute.push_back(u'/');
  return absolute + path;
}

}  // namespace rtl

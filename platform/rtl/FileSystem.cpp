/*
 * Path helpers over SystemCalls: each converts the String path with ToUtf8, asks the system, and
 * answers with a bool, a TSystemError or a new String.
 */
#include "FileSystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "SystemCalls.h"

namespace rtl {

bool FileExists(const String& path) {
  struct stat info {};
  // Any stat failure, whether a missing entry or a refused search, counts as not existing.
  if (FileStatus(ToUtf8(path), info)) return false;
  return !S_ISDIR(info.st_mode);
}

bool DeleteFile(const String& path) { return !RemoveFile(ToUtf8(path)); }

TSystemError DeleteFileIfSame(const String& path, const TFileIdentity& identity, bool* removed) {
  if (removed != nullptr) *removed = false;
  const std::string name = ToUtf8(path);
  struct stat info {};
  if (TSystemError error = LinkStatus(name, info)) {
    // Nothing there: nothing of ours to remove.
    if (error.Number == ENOENT || error.Number == ENOTDIR) return {};
    return error;
  }
  // A link, folder or other non-regular entry, or a regular file with another device or inode, is
  // not ours, so the call succeeds without removing anything.
  if (!S_ISREG(info.st_mode) || TFileIdentity{info.st_dev, info.st_ino} != identity) return {};
  TSystemError error = RemoveFile(name);
  if (removed != nullptr) *removed = !error;
  return error;
}

String ExtractFilePath(const String& path) {
  const auto slash = path.rfind(u'/');
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

String AbsoluteFileName(const String& path) {
  if (!path.empty() && path.front() == u'/') return path;
  std::string cwd;
  // Without a current folder, the relative path comes back as given.
  if (CurrentFolder(cwd)) return path;
  String absolute = FromSystemBytes(cwd);
  if (path.empty()) return absolute;
  if (absolute.empty() || absolute.back() != u'/') absolute.push_back(u'/');
  return absolute + path;
}

}  // namespace rtl

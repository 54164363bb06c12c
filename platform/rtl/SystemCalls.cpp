/*
 * Thin wrappers over POSIX file calls that turn a return value and errno into a TSystemError with
 * the number and the path. TFileHandle owns one descriptor and the path it was opened by, so its
 * failures name that path. A moved-from handle holds -1 and closes nothing. Open, OpenUnnamed and
 * Duplicate close whatever the handle held before; the other methods answer EBADF without a
 * descriptor.
 */
#include "SystemCalls.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace rtl {

namespace {

// Outcome is called right after the system call, so errno is still that call's own.
TSystemError Outcome(int result, const std::string& path) {
  if (result == 0) return {};
  return {errno, path};
}

}  // namespace

TFileHandle::~TFileHandle() {
  if (fd_ >= 0) close(fd_);
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  // Self-move guard: without it, the descriptor would be closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

TSystemError TFileHandle::Open(const std::string& path, int flags, mode_t mode) {
  if (fd_ >= 0) close(fd_);
  path_ = path;
  // On failure fd_ is -1, so the handle reads as closed but keeps the path for Failed.
  fd_ = RetryInterrupted([&] { return open(path.c_str(), flags | O_CLOEXEC, mode); });
  return fd_ >= 0 ? TSystemError{} : Failed(errno);
}

TSystemError TFileHandle::OpenUnnamed(const std::string& folder, mode_t mode) {
#ifdef O_TMPFILE
  return Open(folder, O_TMPFILE | O_WRONLY, mode);
#else
  // Without O_TMPFILE the handle ends closed, with the folder as its path, and reports EOPNOTSUPP.
  static_cast<void>(mode);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_ = folder;
  return Failed(EOPNOTSUPP);
#endif
}

TSystemError TFileHandle::Link(const std::string& name) {
  if (fd_ < 0) return Failed(EBADF);
  // linkat with AT_EMPTY_PATH would need a capability; the descriptor's entry
  // in /proc, followed, is the same file for any user.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // AT_SYMLINK_FOLLOW makes linkat resolve /proc/self/fd/N to the open file instead of linking
  // that entry itself; a taken name gives EEXIST.
  if (RetryInterrupted([&] { return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW); }) !=
      0) {
    return {errno, name};
  }
  path_ = name;
  return {};
}

TSystemError TFileHandle::Duplicate(TFileHandle& into) const {
  if (fd_ < 0) return Failed(EBADF);
  // F_DUPFD_CLOEXEC sets close-on-exec in the same call; `into` changes only once the copy exists.
  const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Failed(errno);
  if (into.fd_ >= 0) close(into.fd_);
  into.fd_ = copy;
  into.path_ = path_;
  return {};
}

TSystemError TFileHandle::LockExclusive() {
  if (fd_ < 0) return Failed(EBADF);
  return Outcome(RetryInterrupted([&] { return flock(fd_, LOCK_EX | LOCK_NB); }), path_);
}

TSystemError TFileHandle::Read(void* into, std::size_t size, std::size_t& count) {
  count = 0;
  if (fd_ < 0) return Failed(EBADF);
  const ssize_t result = RetryInterrupted([&] { return read(fd_, into, size); });
  if (result < 0) return Failed(errno);
  count = static_cast<std::size_t>(result);
  return {};
}

TSystemError TFileHandle::Write(const void* data, std::size_t size, std::size_t& written) {
  written = 0;
  if (fd_ < 0) return Failed(EBADF);
  const char* bytes = static_cast<const char*>(data);
  while (written < size) {
    const ssize_t result = RetryInterrupted([&] { return write(fd_, bytes + written, size - written); });
    if (result < 0) return Failed(errno);
    // A write of zero bytes for a non-empty remainder would loop forever.
    if (result == 0) return Failed(ENOSPC);
    written += static_cast<std::size_t>(result);
  }
  return {};
}

TSystemError TFileHandle::Status(struct stat& info) const {
  if (fd_ < 0) return Failed(EBADF);
  return Outcome(fstat(fd_, &info), path_);
}

TSystemError TFileHandle::Close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  // fd_ is cleared before close, so a failing close never leaves the number to be closed twice.
  if (close(fd) != 0 && errno != EINTR) return Failed(errno);
  return {};
}

TSystemError FileStatus(const std::string& path, struct stat& info) { return Outcome(stat(path.c_str(), &info), path); }

TSystemError LinkStatus(const std::string& path, struct stat& info) {
  return Outcome(lstat(path.c_str(), &info), path);
}

TSystemError CheckWriteAccess(const std::string& path) {
  return Outcome(faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS), path);
}

TSystemError CheckFolderAccess(const std::string& folder) {
  return Outcome(faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS), folder);
}

TSystemError LinkFile(const std::string& existing, const std::string& name) {
  return Outcome(RetryInterrupted([&] { return link(existing.c_str(), name.c_str()); }), name);
}

TSystemError RenameFile(const std::string& from, const std::string& to) {
  return Outcome(rename(from.c_str(), to.c_str()), to);
}

TSystemError RemoveFile(const std::string& path) { return Outcome(unlink(path.c_str()), path); }

TSystemError CurrentFolder(std::string& folder) {
  std::string buffer(PATH_MAX, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too short; it doubles from PATH_MAX until the folder fits.
    if (errno != ERANGE) return {errno, {}};
    buffer.resize(buffer.size() * 2);
  }
  // getcwd ends the path with a NUL; the string is cut there.
  buffer.resize(buffer.find('\0'));
  folder = std::move(buffer);
  return {};
}

}  // namespace rtl

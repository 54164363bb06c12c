#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "SystemError.h"

// The one place where the program calls the system on files: every call
// that a signal may interrupt is retried here, and every failure comes back
// as a TSystemError with the number and the path. The callers keep their own
// wording of the error the user sees.
namespace rtl {

// Calls `call` again for as long as it fails with EINTR; returns its last result.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// An open file descriptor together with the path it was opened by; closed
// when it goes.
class TFileHandle {
 public:
  TFileHandle() = default;
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  // open(2) with these flags (O_CLOEXEC is always added) and rights for a
  // file it creates. Whatever the handle held before is closed first.
  TSystemError Open(const std::string& path, int flags, mode_t mode = 0);
  // A new file without a name in the folder, open for writing (O_TMPFILE),
  // with these rights; Link gives it its name. EOPNOTSUPP (or EISDIR on an
  // older system) when the system or the file system cannot make one.
  TSystemError OpenUnnamed(const std::string& folder, mode_t mode);
  // Gives the file that OpenUnnamed made its name, in one step that fails with
  // EEXIST when the name is taken; the handle's path is the name from then on.
  TSystemError Link(const std::string& name);
  // Another descriptor of the same open file (dup); it shares the file's
  // position and its flock lock.
  TSystemError Duplicate(TFileHandle& into) const;
  // flock(LOCK_EX | LOCK_NB): the lock belongs to the open file, and goes
  // when its last descriptor is closed. EWOULDBLOCK when someone holds it.
  TSystemError LockExclusive();
  // One read(2) of at most `size` bytes; `count` is 0 at the end of the file.
  TSystemError Read(void* into, std::size_t size, std::size_t& count);
  // Writes all `size` bytes, however many write(2) calls that takes; `written`
  // says how many reached the file, also when it fails. A write(2) that takes
  // nothing of a non-empty buffer counts as ENOSPC: nothing more fits.
  TSystemError Write(const void* data, std::size_t size, std::size_t& written);
  // fstat(2).
  TSystemError Status(struct stat& info) const;
  // close(2), reporting its error: some file systems report a failed write
  // only here. An interrupted close has still released the descriptor, so
  // EINTR is no failure.
  TSystemError Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  TSystemError Failed(int number) const { return {number, path_}; }

  int fd_ = -1;
  std::string path_;
};

// stat(2), links followed.
TSystemError FileStatus(const std::string& path, struct stat& info);
// lstat(2): a link itself, not what it points to.
TSystemError LinkStatus(const std::string& path, struct stat& info);
// Whether this process may write the file, judged with its effective ids.
TSystemError CheckWriteAccess(const std::string& path);
// Whether this process may create files in the folder: search and write
// rights, judged with its effective ids, on a file system that takes writes.
TSystemError CheckFolderAccess(const std::string& folder);
// link(2): a second name for the file, failing with EEXIST when it is taken.
TSystemError LinkFile(const std::string& existing, const std::string& name);
// rename(2) in one step; the error carries the name being replaced.
TSystemError RenameFile(const std::string& from, const std::string& to);
// unlink(2): for a link, the link itself.
TSystemError RemoveFile(const std::string& path);
// getcwd(2), whatever the folder's length.
TSystemError CurrentFolder(std::string& folder);

}  // namespace rtl

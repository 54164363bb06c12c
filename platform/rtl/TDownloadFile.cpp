#include "TDownloadFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "EndingSignals.h"
#include "Exceptions.h"
#include "SystemCalls.h"
#include "TemporaryFiles.h"

namespace {

// Tries of a numbered name when the plain one is taken, say by another run
// that downloads to the same target.
constexpr int kNameTries = 100;
// Room left in a file name for the longest suffix, ".100.part".
constexpr std::size_t kSuffixRoom = sizeof(".100.part") - 1;
static_assert(kNameTries == 100, "the room is that of the last numbered name");

constexpr char16_t kNamesInTheWay[] = u"Partial downloads of this name are in the way";

// The folder that takes the file beside the target, as the system is to be
// asked about it.
std::string FolderOf(const std::string& target) {
  const auto slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return target.substr(0, slash);
}

// What is wrong with the target, or empty when a download may replace it:
// everything that the creation of the file beside it or the rename over it
// would otherwise find out only later, in the same words.
String TargetProblem(const std::string& target) {
  if (target.empty()) return rtl::SystemErrorMessage(ENOENT);
  if (target.back() == '/') return rtl::SystemErrorMessage(EISDIR);
  struct stat info {};
  bool exists = true;
  if (const rtl::TSystemError error = rtl::LinkStatus(target, info)) {
    if (error.Number != ENOENT) return error.Text();
    exists = false;
  }
  if (exists) {
    if (S_ISDIR(info.st_mode)) return rtl::SystemErrorMessage(EISDIR);
    if (S_ISFIFO(info.st_mode)) return u"Is a named pipe, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return u"Is a device, not a regular file";
    if (S_ISSOCK(info.st_mode)) return u"Is a socket, not a regular file";
  }

  const std::string folder = FolderOf(target);
  struct stat folderInfo {};
  if (const rtl::TSystemError error = rtl::FileStatus(folder, folderInfo)) return error.Text();
  if (!S_ISDIR(folderInfo.st_mode)) return rtl::SystemErrorMessage(ENOTDIR);
  if (const rtl::TSystemError error = rtl::CheckFolderAccess(folder)) return error.Text();
  if (!exists) return {};

  // In a sticky folder (/tmp) only the owner of an entry or of the folder may
  // replace it; rename(2) refuses everyone else with EPERM. What really lets
  // root pass is CAP_FOWNER, which the effective user 0 has as a rule.
  const uid_t user = geteuid();
  if ((folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && info.st_uid != user && folderInfo.st_uid != user) {
    return rtl::SystemErrorMessage(EPERM);
  }
  // The rename would replace a file that could not be written: refuse it as
  // opening it for writing would have. A link is replaced, whatever it points to.
  if (!S_ISLNK(info.st_mode)) {
    if (const rtl::TSystemError error = rtl::CheckWriteAccess(target)) return error.Text();
  }
  return {};
}

// The name up to its last "/" (kept) and the rest, cut to leave room for the
// suffix without splitting a UTF-8 sequence.
std::string PartBase(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = target.substr(folder.size());
  if (name.size() > NAME_MAX - kSuffixRoom) {
    std::size_t cut = NAME_MAX - kSuffixRoom;
    // name[cut] is the first byte left out: while it continues a sequence,
    // the sequence it belongs to goes too.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return folder + name;
}

// Holds off the signals that remove the file while it changes hands: while
// it gets its name and is registered, and while it is unregistered and
// renamed or removed.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = rtl::EndingSignalSet();
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A new file in the folder, open for writing and locked, that no other run
// can find unlocked under any name it looks at. Then another run that finds
// one of the names taken and can take its lock knows that the run which made
// it has ended: a live run holds the lock from before the name exists.
//
// Where the system makes files without a name (O_TMPFILE), the file is
// locked first and then linked under its name in one step. Elsewhere it is
// made under a private name of its own, which no run ever takes back, locked,
// linked under the name (link(2) refuses a taken name as O_EXCL does) and the
// private name removed; a run killed in between leaves that private file.
// Both are links to a file of our own, as fs.protected_hardlinks allows. A
// file system without links at all (FAT) leaves only O_EXCL and the lock
// right after it: another run that came upon the file in between could take
// it for one left behind and remove it, and then this run's rename fails;
// never is a wrong file put in the target's place.
class TNewFile {
 public:
  explicit TNewFile(std::string folder) : folder_(std::move(folder)) {}
  ~TNewFile() { DropPrivate(); }
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  rtl::TSystemError Create() {
    // Without /proc the unnamed file could never be given a name.
    struct stat info {};
    if (!rtl::FileStatus("/proc/self/fd", info)) {
      const rtl::TSystemError error = file_.OpenUnnamed(folder_, 0666);
      if (!error) return file_.LockExclusive();
      if (error.Number != EOPNOTSUPP && error.Number != EISDIR && error.Number != EINVAL) return error;
    }
    way_ = Way::Private;
    return CreatePrivate();
  }
  // Gives the file this name; EEXIST when the name is taken.
  rtl::TSystemError LinkAs(const std::string& name) {
    if (way_ == Way::Unnamed) return file_.Link(name);
    if (way_ == Way::Private) {
      const rtl::TSystemError error = rtl::LinkFile(private_, name);
      if (error.Number != EPERM && error.Number != EOPNOTSUPP && error.Number != ENOSYS) return error;
      DropPrivate();
      way_ = Way::Exclusive;
    }
    if (const rtl::TSystemError error = file_.Open(name, O_WRONLY | O_CREAT | O_EXCL, 0666)) return error;
    if (const rtl::TSystemError error = file_.LockExclusive()) {
      // Taken for a file left behind in the moment before the lock: it is
      // that run's to remove.
      static_cast<void>(file_.Close());
      return error.Number == EWOULDBLOCK ? rtl::TSystemError{EEXIST, name} : error;
    }
    return {};
  }
  // The file under the name it was given, the private one gone.
  rtl::TFileHandle Take() {
    DropPrivate();
    return std::move(file_);
  }

 private:
  enum class Way { Unnamed, Private, Exclusive };

  rtl::TSystemError CreatePrivate() {
    // Unique enough with the process and the moment; O_EXCL settles the rest.
    const auto moment = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    rtl::TSystemError error;
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "/.part-%x-%llx-%x", static_cast<unsigned>(getpid()), moment, attempt);
      const std::string path = folder_ + name;
      error = file_.Open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (error.Number == EEXIST) continue;
      if (error) return error;
      private_ = path;
      return file_.LockExclusive();
    }
    return error;
  }
  void DropPrivate() {
    if (!private_.empty()) static_cast<void>(rtl::RemoveFile(std::exchange(private_, {})));
  }

  std::string folder_;
  Way way_ = Way::Unnamed;
  std::string private_;
  rtl::TFileHandle file_;
};

// Takes back the file under the name when the run that wrote it has ended:
// true once it is removed. Only a regular file whose lock can be had at once
// is such a file, and only while the name still names it; a link, a pipe, a
// file that cannot be opened or one whose lock is held belongs to someone
// else and is not touched.
bool TakeBackStale(const std::string& name) {
  struct stat entry {};
  if (rtl::LinkStatus(name, entry) || !S_ISREG(entry.st_mode)) return false;
  rtl::TFileHandle stale;
  // No O_CREAT, no following a link, no waiting for a pipe's other end.
  if (stale.Open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) return false;
  struct stat opened {};
  if (stale.Status(opened) || !S_ISREG(opened.st_mode)) return false;
  if (stale.LockExclusive()) return false;
  // Between the look and the lock the name may have come to name another file.
  if (rtl::LinkStatus(name, entry) || entry.st_dev != opened.st_dev || entry.st_ino != opened.st_ino) return false;
  return !rtl::RemoveFile(name);
}

}  // namespace

void TDownloadFile::CheckTarget(const String& ATargetName) {
  const String problem = TargetProblem(rtl::ToUtf8(ATargetName));
  if (!problem.empty()) throw EFCreateError::ForFile(ATargetName, problem);
}

TDownloadFile::TDownloadFile(const String& ATargetName) : target_(ATargetName), targetPath_(rtl::ToUtf8(ATargetName)) {
  CheckTarget(target_);
  // Before the file exists: from then on, nothing may fail but the file calls.
  pending_ = std::make_unique<char[]>(WriteSize);

  const std::string base = PartBase(targetPath_);
  SignalsHeld held;
  TNewFile file(FolderOf(targetPath_));
  if (const rtl::TSystemError error = file.Create()) throw EFCreateError::ForFile(target_, error.Text());
  bool named = false;
  for (int attempt = 1; attempt <= kNameTries && !named; ++attempt) {
    filePath_ = attempt == 1 ? base + ".part" : base + "." + std::to_string(attempt) + ".part";
    rtl::TSystemError error = file.LinkAs(filePath_);
    // A name left by a run that has ended is ours to use; if another run
    // beat us to it, the next name it is.
    if (error.Number == EEXIST && TakeBackStale(filePath_)) error = file.LinkAs(filePath_);
    if (error && error.Number != EEXIST) {
      filePath_.clear();
      throw EFCreateError::ForFile(target_, error.Text());
    }
    named = !error;
  }
  if (!named) {
    filePath_.clear();
    throw EFCreateError::ForFile(target_, kNamesInTheWay);
  }
  file_ = file.Take();
  // The lock outlives the descriptor that writes: the last writes may fail
  // only when that is closed, before the rename, which the lock still covers.
  if (const rtl::TSystemError error = file_.Duplicate(lock_)) {
    static_cast<void>(rtl::RemoveFile(filePath_));
    filePath_.clear();
    throw EFCreateError::ForFile(target_, error.Text());
  }
  fileName_ = rtl::FromSystemBytes(filePath_);
  registration_ = rtl::RegisterTemporaryFile(filePath_);
}

TDownloadFile::~TDownloadFile() {
  if (!committed_) static_cast<void>(Discard());
}

void TDownloadFile::WriteBuffer(const void* data, std::size_t count) {
  if (!file_.IsOpen()) throw EWriteError(rtl::SystemErrorMessage(EBADF));
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const std::size_t part = std::min(count, WriteSize - pendingSize_);
    std::memcpy(pending_.get() + pendingSize_, bytes, part);
    pendingSize_ += part;
    bytes += part;
    count -= part;
    if (pendingSize_ == WriteSize) WritePending();
  }
}

void TDownloadFile::WritePending() {
  const std::size_t count = pendingSize_;
  // What could not be written is dropped: the download has failed, and the
  // file goes with it.
  pendingSize_ = 0;
  std::size_t written = 0;
  const rtl::TSystemError error = file_.Write(pending_.get(), count, written);
  written_ += static_cast<std::int64_t>(written);
  if (error) throw EWriteError(error.Text());
}

std::int64_t TDownloadFile::Size() const { return written_ + static_cast<std::int64_t>(pendingSize_); }

rtl::TFileIdentity TDownloadFile::Commit() {
  if (!file_.IsOpen()) throw EWriteError(rtl::SystemErrorMessage(EBADF));
  try {
    WritePending();
    struct stat info {};
    if (const rtl::TSystemError error = file_.Status(info)) throw EWriteError(error.Text());
    if (const rtl::TSystemError error = file_.Close()) throw EWriteError(error.Text());
    {
      // Out of the clean-up and into the target's place as one: a signal in
      // between would otherwise remove a name that may already be another
      // run's file.
      SignalsHeld held;
      rtl::UnregisterTemporaryFile(std::exchange(registration_, -1));
      // One step: the target is the old file or the whole archive, never
      // anything between. A link there is itself replaced.
      if (const rtl::TSystemError error = rtl::RenameFile(filePath_, targetPath_)) {
        throw EFCreateError::ForFile(target_, error.Text());
      }
      committed_ = true;
    }
    // Held until the file had left its name: before, another run could
    // have taken it for one left behind.
    static_cast<void>(lock_.Close());
    return {info.st_dev, info.st_ino};
  } catch (...) {
    // The error that ended the download is the one to report.
    static_cast<void>(Discard());
    throw;
  }
}

rtl::TSystemError TDownloadFile::Discard() noexcept {
  static_cast<void>(file_.Close());
  pendingSize_ = 0;
  rtl::TSystemError error;
  if (!filePath_.empty() && !committed_) {
    // Unregistered either way, and before the name goes: once it is gone,
    // another run may take it, and the end of this process must not remove
    // that run's file.
    SignalsHeld held;
    rtl::UnregisterTemporaryFile(std::exchange(registration_, -1));
    error = rtl::RemoveFile(filePath_);
    // Gone already is as good as removed.
    if (error.Number == ENOENT) error = {};
    filePath_.clear();
  }
  // A file that would not go keeps its name, but no longer its lock: the
  // next run on this name takes it back.
  static_cast<void>(lock_.Close());
  return error;
}

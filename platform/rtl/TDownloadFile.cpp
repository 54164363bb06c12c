#include "TDownloadFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Exceptions.h"
#include "SystemCalls.h"
#include "TemporaryFiles.h"

namespace {

// Tries of a numbered name when the plain one is taken, say by another run
// that downloads to the same target.
constexpr int kNameTries = 100;
// Room left in a file name for the counter and ".part".
constexpr std::size_t kSuffixRoom = 16;

// What is wrong with the entry at the target, or empty when a download may replace it.
String TargetProblem(const std::string& target) {
  if (target.empty()) return rtl::SystemErrorMessage(ENOENT);
  if (target.back() == '/') return rtl::SystemErrorMessage(EISDIR);
  struct stat info {};
  if (const rtl::TSystemError error = rtl::LinkStatus(target, info)) {
    return error.Number == ENOENT ? String() : error.Text();
  }
  if (S_ISLNK(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return rtl::SystemErrorMessage(EISDIR);
  if (S_ISFIFO(info.st_mode)) return u"Is a named pipe, not a regular file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return u"Is a device, not a regular file";
  if (S_ISSOCK(info.st_mode)) return u"Is a socket, not a regular file";
  // The rename would replace a file that could not be written: refuse it as
  // opening it for writing would have.
  if (const rtl::TSystemError error = rtl::CheckWriteAccess(target)) return error.Text();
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
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return folder + name;
}

// Holds off the signals that remove the file until it is registered for them.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void TDownloadFile::CheckTarget(const String& ATargetName) {
  const String problem = TargetProblem(rtl::ToUtf8(ATargetName));
  if (!problem.empty()) throw EFCreateError::ForFile(ATargetName, problem);
}

TDownloadFile::TDownloadFile(const String& ATargetName) : target_(ATargetName), targetPath_(rtl::ToUtf8(ATargetName)) {
  CheckTarget(target_);

  const std::string base = PartBase(targetPath_);
  SignalsHeld held;
  rtl::TSystemError error;
  for (int attempt = 1; attempt <= kNameTries; ++attempt) {
    filePath_ = attempt == 1 ? base + ".part" : base + "." + std::to_string(attempt) + ".part";
    // Exclusive: never someone else's file, nor a link planted under this name.
    error = file_.Open(filePath_, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (error.Number != EEXIST) break;
  }
  if (error) throw EFCreateError::ForFile(target_, error.Text());
  registration_ = rtl::RegisterTemporaryFile(filePath_);
  fileName_ = rtl::FromUtf8(filePath_);
  pending_ = std::make_unique<char[]>(WriteSize);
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
    // One step: the target is the old file or the whole archive, never
    // anything between. A link there is itself replaced.
    if (const rtl::TSystemError error = rtl::RenameFile(filePath_, targetPath_)) {
      throw EFCreateError::ForFile(target_, error.Text());
    }
    committed_ = true;
    rtl::UnregisterTemporaryFile(registration_);
    registration_ = -1;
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
  if (filePath_.empty() || committed_) return {};
  rtl::TSystemError error = rtl::RemoveFile(filePath_);
  // Gone already is as good as removed.
  if (error.Number == ENOENT) error = {};
  // Unregistered either way: a name left behind may be taken by another run
  // later, and the end of this process must not remove that run's file.
  rtl::UnregisterTemporaryFile(registration_);
  registration_ = -1;
  filePath_.clear();
  return error;
}

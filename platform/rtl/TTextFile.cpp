#include "TTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "CodePage.h"
#include "Exceptions.h"

namespace {

constexpr std::size_t kMaxPathUnits = 260;
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr int kFileNotOpen = 103;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

// A folder passes: it opens, and its first read reports EISDIR like any
// other failed read.
bool Readable(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace

TTextFile::TTextFile(const String& path) {
  // The limit counts UTF-16 units, as the file dialogs and the settings do,
  // not the bytes of the UTF-8 form.
  if (path.size() >= kMaxPathUnits) throw EInOutError::FromCode(3);
  path_ = rtl::ToUtf8(path);
}

TTextFile::~TTextFile() { Close(); }

void TTextFile::Reset() {
  Close();
  // Looking first keeps a device from being opened at all, as opening one may
  // already act on it. The path may be swapped in between, so the descriptor
  // is checked again once open; O_NONBLOCK lets a FIFO without a writer open
  // at once instead of blocking until someone writes.
  struct stat info {};
  if (stat(path_.c_str(), &info) == 0 && !Readable(info.st_mode)) throw EInOutError::FromCode(EInOutError::kNotARegularFile);
  int fd;
  do {
    fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EInOutError::FromCode(errno);
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!Readable(info.st_mode)) {
    error = EInOutError::kNotARegularFile;
  } else if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
    error = EInOutError::kFileTooLarge;
  }
  if (error != 0) {
    close(fd);
    throw EInOutError::FromCode(error);
  }
  fd_ = fd;
  // Nothing is read here: a folder opens fine and only fails on the first
  // read, which the caller's Eof() then reports.
  buffer_.resize(kChunkSize);
  pos_ = end_ = 0;
  taken_ = 0;
  endOfFile_ = false;
  atStart_ = true;
}

std::size_t TTextFile::ReadSome(std::size_t room) {
  const std::size_t allowed = std::min(room, kMaxFileSize - taken_);
  // At the limit one byte more tells a file of exactly that size from a
  // larger one (or one that grew since it was opened).
  char probe = 0;
  char* const into = allowed > 0 ? buffer_.data() + end_ : &probe;
  for (;;) {
    const ssize_t count = read(fd_, into, allowed > 0 ? allowed : 1);
    if (count < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw EInOutError::FromCode(error);
    }
    if (count > 0 && allowed == 0) throw EInOutError::FromCode(EInOutError::kFileTooLarge);
    taken_ += static_cast<std::size_t>(count);
    return static_cast<std::size_t>(count);
  }
}

bool TTextFile::Fill() {
  for (;;) {
    if (pos_ < end_) return true;
    if (endOfFile_) return false;
    pos_ = end_ = 0;
    // The mark is only recognised whole, so the first fill waits for enough
    // bytes to tell (a pipe may hand them over one at a time).
    const std::size_t wanted = atStart_ ? kByteOrderMarkSize : 1;
    while (!endOfFile_ && end_ < wanted) {
      const std::size_t count = ReadSome(buffer_.size() - end_);
      if (count == 0) {
        endOfFile_ = true;
      } else {
        end_ += count;
      }
    }
    if (atStart_) {
      atStart_ = false;
      if (end_ >= kByteOrderMarkSize && std::memcmp(buffer_.data(), kByteOrderMark, kByteOrderMarkSize) == 0) {
        pos_ = kByteOrderMarkSize;
      }
    }
  }
}

bool TTextFile::Eof() {
  if (fd_ < 0) throw EInOutError::FromCode(kFileNotOpen);
  return !Fill();
}

String TTextFile::ReadLn() {
  if (fd_ < 0) throw EInOutError::FromCode(kFileNotOpen);
  std::string line;
  while (Fill()) {
    const char* const data = buffer_.data();
    std::size_t stop = pos_;
    while (stop < end_ && data[stop] != '\n' && data[stop] != '\r') ++stop;
    line.append(data + pos_, stop - pos_);
    pos_ = stop;
    if (stop == end_) continue;
    ++pos_;
    if (data[stop] == '\n') break;
    // A CR ends the line only together with an LF; a lone one is dropped,
    // also at the very end of the file. The LF may be in the next chunk.
    if (!Fill()) break;
    if (buffer_[pos_] == '\n') {
      ++pos_;
      break;
    }
  }
  return rtl::DecodeLocale(line);
}

void TTextFile::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  std::string().swap(buffer_);
  pos_ = end_ = 0;
  taken_ = 0;
  endOfFile_ = false;
  atStart_ = false;
}

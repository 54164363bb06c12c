#include "TTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "CodePage.h"
#include "Exceptions.h"
#include "SystemCalls.h"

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
  if (!rtl::FileStatus(path_, info) && !Readable(info.st_mode)) {
    throw EInOutError::FromCode(EInOutError::kNotARegularFile);
  }
  rtl::TFileHandle file;
  if (const rtl::TSystemError error = file.Open(path_, O_RDONLY | O_NONBLOCK | O_NOCTTY)) {
    throw EInOutError::FromSystemError(error.Number);
  }
  if (const rtl::TSystemError error = file.Status(info)) throw EInOutError::FromSystemError(error.Number);
  if (!Readable(info.st_mode)) throw EInOutError::FromCode(EInOutError::kNotARegularFile);
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > kMaxFileSize) {
    throw EInOutError::FromCode(EInOutError::kFileTooLarge);
  }
  file_ = std::move(file);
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
  std::size_t count = 0;
  if (const rtl::TSystemError error = file_.Read(into, allowed > 0 ? allowed : 1, count)) {
    throw EInOutError::FromSystemError(error.Number);
  }
  if (count > 0 && allowed == 0) throw EInOutError::FromCode(EInOutError::kFileTooLarge);
  taken_ += count;
  return count;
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
  if (!file_.IsOpen()) throw EInOutError::FromCode(kFileNotOpen);
  return !Fill();
}

String TTextFile::ReadLn() {
  if (!file_.IsOpen()) throw EInOutError::FromCode(kFileNotOpen);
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
  // Nothing was written, so a failing close loses nothing.
  static_cast<void>(file_.Close());
  std::string().swap(buffer_);
  pos_ = end_ = 0;
  taken_ = 0;
  endOfFile_ = false;
  atStart_ = false;
}

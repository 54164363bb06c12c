#pragma once

#include <cstddef>
#include <string>

#include "String.h"
#include "SystemCalls.h"

// Line reader for text files in the user's character set. Every failing step
// raises EInOutError with the error number and its message.
class TTextFile {
 public:
  // The reader takes small text files; anything larger is a mistake, and a
  // file that keeps growing must not take all memory.
  static constexpr std::size_t kMaxFileSize = 1024 * 1024;

  // Binds the path; a path of 260 or more UTF-16 code units raises error 3.
  explicit TTextFile(const String& path);
  ~TTextFile();  // closes the file if it is still open
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Opens for reading only. A UTF-8 byte-order mark at the very start is
  // skipped. Only a regular file (or a folder, which fails on the first read)
  // is opened: a FIFO, device or socket raises EInOutError::kNotARegularFile
  // without waiting for a writer and without a byte read from it. A file of
  // more than kMaxFileSize bytes raises EInOutError::kFileTooLarge, at the
  // latest once that much has been read.
  void Reset();
  // True when no byte is left.
  bool Eof();
  // The current line without its line end (LF or CR LF; a lone CR is dropped),
  // decoded whole; then skips past the line end.
  String ReadLn();
  void Close();

 private:
  bool Fill();
  std::size_t ReadSome(std::size_t room);
  std::string path_;
  rtl::TFileHandle file_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;  // bytes of buffer_ that hold data
  bool endOfFile_ = false;
  std::size_t taken_ = 0;  // bytes read from the file so far
  bool atStart_ = false;   // nothing read yet, a byte-order mark may follow
};

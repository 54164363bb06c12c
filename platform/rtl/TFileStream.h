#pragma once

#include <cstdint>

#include "SystemCalls.h"
#include "TStream.h"

constexpr std::uint16_t fmCreate = 0xFF00;

// A file opened by path. fmCreate creates the file (rights 0666 less the
// umask) or empties an existing one, for reading and writing.
class TFileStream : public TStream {
 public:
  // Raises EFCreateError "Cannot create file "<absolute path>". <system text>".
  TFileStream(const String& AFileName, std::uint16_t Mode);
  ~TFileStream() override = default;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  String ClassName() const override { return u"TFileStream"; }
  // Raises EWriteError with the system's text for the error (disk full, I/O error).
  void WriteBuffer(const void* data, std::size_t count) override;
  std::int64_t Size() const override;
  const String& FileName() const { return fileName_; }

 private:
  String fileName_;
  rtl::TFileHandle file_;
};

/*
 * Writes bytes straight into a file opened by path. The constructor accepts only fmCreate and
 * opens read-write, creating or truncating the file. WriteBuffer passes each block to write(2)
 * with no buffering. Size asks the open file for its current length and reports zero when that
 * fails.
 */
#include "TFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "Exceptions.h"

TFileStream::TFileStream(const String& AFileName, std::uint16_t Mode) : fileName_(AFileName) {
  if (Mode != fmCreate) throw EArgumentException(u"Invalid file mode");
  if (const rtl::TSystemError error = file_.Open(rtl::ToUtf8(fileName_), O_RDWR | O_CREAT | O_TRUNC, 0666)) {
    throw EFCreateError::ForFile(fileName_, error.Text());
  }
}

void TFileStream::WriteBuffer(const void* data, std::size_t count) {
  // A download feeds this with every received block: straight to write(2),
  // nothing copied or held back.
  std::size_t written = 0;
  if (const rtl::TSystemError error = file_.Write(data, count, written)) throw EWriteError(error.Text());
}

std::int64_t TFileStream::Size() const {
  struct stat info {};
  if (file_.Status(info)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

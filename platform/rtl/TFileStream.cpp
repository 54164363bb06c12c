#include "TFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Exceptions.h"
#include "FileSystem.h"
#include "SystemError.h"

TFileStream::TFileStream(const String& AFileName, std::uint16_t Mode) : fileName_(AFileName) {
  if (Mode != fmCreate) throw EArgumentException(u"Invalid file mode");
  const std::string path = rtl::ToUtf8(fileName_);
  do {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    const int error = errno;
    throw EFCreateError(u"Cannot create file \"" + rtl::AbsoluteFileName(fileName_) + u"\". " +
                        rtl::FromUtf8(rtl::SystemErrorText(error)));
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) close(fd_);
}

void TFileStream::WriteBuffer(const void* data, std::size_t count) {
  // A download feeds this with every received block: straight to write(2),
  // nothing copied or held back.
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = write(fd_, bytes, count);
    if (written < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw EWriteError(rtl::FromUtf8(rtl::SystemErrorText(error)));
    }
    // write(2) only reports 0 for a non-empty buffer when nothing more fits.
    if (written == 0) throw EWriteError(rtl::FromUtf8(rtl::SystemErrorText(ENOSPC)));
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

std::int64_t TFileStream::Size() const {
  struct stat info {};
  if (fstat(fd_, &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

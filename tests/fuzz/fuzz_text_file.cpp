// Reads the fuzz input as a download-source file, the way the program reads
// one, and checks the result against the line rules.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "FuzzCheck.h"
#include "String.h"
#include "TPath.h"
#include "TTextFile.h"

namespace {

// The reader fills its buffer 64 KiB at a time. A second pass puts the
// input's middle on that boundary, so that a line goes on in the next fill
// and a CR is the last byte of a fill (of the file too, for one-byte inputs).
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::size_t kMaxShiftedSize = 8;

std::string folder;
std::string file;

void RemoveFiles() {
  unlink(file.c_str());
  rmdir(folder.c_str());
}

void PrepareFile() {
  if (!folder.empty()) return;
  std::string pattern = rtl::ToUtf8(TPath::GetTempPath());
  if (pattern.empty() || pattern.back() != '/') pattern.push_back('/');
  pattern += "tunavel-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  folder = pattern;
  file = folder + "/source.txt";
  // The reader refuses paths of 260 units and more; a run that only ever
  // sees that refusal would test nothing.
  if (file.size() >= 200) {
    std::fprintf(stderr, "temporary folder name too long: %s\n", file.c_str());
    std::abort();
  }
  std::atexit(RemoveFiles);
}

void WriteFile(std::string_view bytes) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror("open");
    std::abort();
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count <= 0) {
      std::perror("write");
      std::abort();
    }
    done += static_cast<std::size_t>(count);
  }
  close(fd);
}

String ReadAsProgramDoes() {
  TTextFile f(rtl::FromUtf8(file));
  f.Reset();
  String r;
  while (!f.Eof()) r += f.ReadLn();
  f.Close();
  return r;
}

// The line rules on their own: LF or CR LF ends a line, any other CR is
// dropped, a UTF-8 byte-order mark at the very start is skipped, and each line
// is decoded by itself (the fuzzers run in the C locale, which decodes as UTF-8).
String Reference(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  String out;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
      if (c == '\r') ++i;
      out += rtl::FromUtf8(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  out += rtl::FromUtf8(line);
  return out;
}

bool IsAsciiWithoutLineEnds(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x80 || c == '\n' || c == '\r') return false;
  }
  return true;
}

String ReadOrFail(std::string_view bytes) {
  WriteFile(bytes);
  try {
    return ReadAsProgramDoes();
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s\n", rtl::ToUtf8(e.ClassName()).c_str(), e.what());
    fuzz::Fail("a readable file raised");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PrepareFile();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const String result = ReadOrFail(bytes);
  if (result.find(u'\n') != String::npos) fuzz::Fail("a line feed was left in the text");
  std::string_view body = bytes;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  if (IsAsciiWithoutLineEnds(body) && result != rtl::FromAscii(body)) {
    fuzz::Fail("a single ASCII line did not come back unchanged", rtl::FromAscii(body), result);
  }
  const String expected = Reference(bytes);
  if (result != expected) fuzz::Fail("the text differs from the line rules", expected, result);

  // Only a CR as the last byte of a fill makes the reader look into the next
  // one. The 64 KiB of padding are slow to read, and short inputs already
  // give every mix of line ends and characters around the boundary.
  const std::size_t split = (size + 1) / 2;
  if (size > kMaxShiftedSize || split == 0 || bytes[split - 1] != '\r') return 0;

  // The padding joins the first line and, being ASCII, decodes the same with
  // that line as without it, so only the input itself needs the reference;
  // the one pad byte in front keeps a byte-order mark in the input ordinary
  // text, as it is in the padded file.
  const std::size_t pad = kChunkSize - split;
  std::string shifted(pad, 'a');
  shifted.append(bytes);
  String expectedShifted(pad - 1, u'a');
  expectedShifted += Reference(std::string_view(shifted).substr(pad - 1));
  const String resultShifted = ReadOrFail(shifted);
  if (resultShifted != expectedShifted) {
    fuzz::Fail("the text differs from the line rules across a buffer fill", expectedShifted, resultShifted);
  }
  return 0;
}

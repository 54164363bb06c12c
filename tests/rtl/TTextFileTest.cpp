/*
 * Checks the text file reader from outside: each case writes bytes into a temporary folder, reads
 * them back through the same Reset, Eof, ReadLn and Close loop the program uses, and compares the
 * lines. One fixture covers how bytes become lines: line ends, lone carriage returns, a leading
 * byte order mark, UTF-8 decoding and lines that cross read chunks. The other covers each error's
 * number, message and class, and shows that no descriptor stays open by counting the process's
 * descriptors before and after. Permission checks run as the ordinary user, since root passes
 * every permission check.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "OrdinaryUser.h"
#include "TTextFile.h"
#include "TempFolder.h"

namespace {

using Lines = std::vector<String>;

// Counts the entries of /proc/self/fd, one per open descriptor of this process. The iterator's own
// descriptor is counted at every call, so two counts still compare fairly.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The way the program reads a file, keeping the lines apart.
Lines ReadLines(const std::string& path) {
  TTextFile file(rtl::FromUtf8(path));
  // Eof is asked before every ReadLn, so an empty file gives no lines at all rather than one empty
  // line.
  file.Reset();
  Lines lines;
  while (!file.Eof()) lines.push_back(file.ReadLn());
  file.Close();
  return lines;
}

// One case for Expect: the raw bytes written to the file and the lines the reader must return. The
// name labels the case in a failure report.
struct LineCase {
  const char* name;
  std::string bytes;
  Lines expected;
};

// Takes an explicit size so that bytes after an embedded NUL are kept; a plain literal would end
// at the first NUL.
std::string Bytes(const char* text, std::size_t size) { return std::string(text, size); }

class TTextFileLines : public testing::Test {
 protected:
  void Expect(const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
      // A failure inside this iteration is reported with the case's name, so the cases can share
      // one loop.
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ReadLines(folder_.Write("lines.txt", c.bytes)), c.expected);
    }
  }

  TempFolder folder_;
};

// Lines end at LF or CR LF, and a final line end adds no empty line. A CR not followed by LF is
// dropped, not taken as a line end. For example, "ab\r\r\ncd" gives "ab" and "cd": the first CR is
// lone and the second begins the CR LF.
TEST_F(TTextFileLines, SplitsAtLineEnds) {
  Expect({
      {"empty file", "", {}},
      {"only LF", "\n", {u""}},
      {"only CR LF twice", "\r\n\r\n", {u"", u""}},
      {"no line end", "abc", {u"abc"}},
      {"final LF", "abc\n", {u"abc"}},
      {"final CR LF", "abc\r\n", {u"abc"}},
      {"LF between", "abc\ndef", {u"abc", u"def"}},
      {"CR LF between", "abc\r\ndef\r\n", {u"abc", u"def"}},
      {"LF LF between", "abc\n\ndef\n", {u"abc", u"", u"def"}},
      {"LF CR LF", "abc\n\r\ndef", {u"abc", u"", u"def"}},
      {"lone CR dropped", "ab\rcd\n", {u"abcd"}},
      {"two lone CRs dropped", "ab\r\rcd", {u"abcd"}},
      {"CR CR LF", "ab\r\r\ncd", {u"ab", u"cd"}},
      {"final lone CR", "abc\r", {u"abc"}},
      {"CR as the whole file", "\r", {u""}},
      {"final CR on the last line", "abc\ndef\r", {u"abc", u"def"}},
  });
}

// Only CR and LF are treated specially, and Ctrl-Z does not end the file. The NUL case is 7 bytes
// (a, NUL, b, Ctrl-Z, c, LF, Ctrl-Z). They give a 5-unit first line and a second line holding one
// Ctrl-Z.
TEST_F(TTextFileLines, KeepsEveryOtherByte) {
  Expect({
      {"blanks and tabs", " abc \t\n\tdef  ", {u" abc \t", u"\tdef  "}},
      {"NUL and Ctrl-Z",
       Bytes("a\0b\x1a"
             "c\n\x1a",
             7),
       {String(u"a\0b\x1a"
               "c",
               5),
        u"\x1a"}},
      {"form feed and vertical tab", "\f\v\n", {u"\f\v"}},
  });
}

// The bytes EF BB BF are skipped only at the very start of the file; anywhere else they decode to
// U+FEFF. A mark cut off after two bytes is not skipped, and those two bytes become one U+FFFD.
TEST_F(TTextFileLines, SkipsOnlyALeadingByteOrderMark) {
  Expect({
      {"mark then line",
       "\xEF\xBB\xBF"
       "abc\n",
       {u"abc"}},
      {"mark only", "\xEF\xBB\xBF", {}},
      {"mark then LF", "\xEF\xBB\xBF\n", {u""}},
      {"second mark kept", "\xEF\xBB\xBF\xEF\xBB\xBFx", {u"\uFEFFx"}},
      {"mark on line two kept",
       "abc\n\xEF\xBB\xBF"
       "def",
       {u"abc", u"\uFEFFdef"}},
      {"cut-off mark", "\xEF\xBBx", {u"\uFFFDx"}},
  });
}

// Each line is split first and decoded afterwards, so a multi-byte character stays whole. Invalid
// bytes, including a lone lead byte at the end of the file, become U+FFFD.
TEST_F(TTextFileLines, DecodesEachLineWhole) {
  Expect({
      {"UTF-8",
       "gr\xC3\xBC\xC3\x9F"
       "e\n\xE2\x82\xAC \xF0\x9F\x98\x80",
       {u"grüße", u"€ 😀"}},
      {"invalid bytes",
       "a\xFF"
       "b\n\xC3",
       {u"a\uFFFDb", u"\uFFFD"}},
  });
}

TEST_F(TTextFileLines, ReadsLongLines) {
  const std::string thousands(5000, 'x');
  // 2-byte characters after one ASCII byte: every even chunk boundary falls
  // inside a character.
  std::string huge = "a";
  String hugeText = u"a";
  // The byte line is 1 + 2 × 150000 = 300001 bytes. It decodes to 150001 UTF-16 units: one for the
  // leading a and one per ü.
  for (int i = 0; i < 150000; ++i) {
    huge += "\xC3\xBC";
    hugeText += u'ü';
  }
  Expect({
      {"several thousand bytes",
       thousands + "\n" + thousands + "\r\nend",
       {rtl::FromAscii(thousands), rtl::FromAscii(thousands), u"end"}},
      {"longer than a read chunk", huge + "\r\n" + huge, {hugeText, hugeText}},
  });
}

TEST_F(TTextFileLines, LineEndAcrossReadChunks) {
  // Lines around 64 KiB, so the CR and what follows it land in different reads.
  for (std::size_t length : {65534u, 65535u, 65536u, 131071u}) {
    // With x of 65535 bytes, the CR is byte 65536, the last byte of the first 64 KiB, and what
    // follows it starts the next 64 KiB. 65534 and 65536 put the CR one byte before and one byte
    // after that edge; 131071 puts it at the end of 128 KiB.
    SCOPED_TRACE(length);
    const std::string x(length, 'x');
    const String text = rtl::FromAscii(x);
    Expect({
        {"CR LF", x + "\r\ny", {text, u"y"}},
        {"lone CR", x + "\rz\n", {text + u"z"}},
        {"CR CR LF", x + "\r\r\nw", {text, u"w"}},
        {"final CR", x + "\r", {text}},
        {"mark after the first line", x + "\n\xEF\xBB\xBFy", {text, u"\uFEFFy"}},
    });
  }
}

class TTextFileErrors : public testing::Test {
 protected:
  // Checks the number, the message and the class name together, because the same number can carry
  // different messages.
  static void ExpectError(const EInOutError& e, int code, const String& message) {
    EXPECT_EQ(e.ErrorCode, code);
    EXPECT_EQ(e.Message(), message);
    EXPECT_EQ(e.ClassName(), u"EInOutError");
  }

  TempFolder folder_;
};

// The library's numbers 3 to 5, 100, 101 and 106 are the system's error
// numbers for quite other failures (5 is EIO), so a system error takes the
// library's message only where the meaning is the same.
TEST_F(TTextFileErrors, SystemErrorsKeepTheirNumberAndReadAsWhatTheyAre) {
  const auto other = [](int number) { return u"I/O error " + rtl::IntToStr(number); };
  const std::vector<std::pair<int, String>> cases = {
      {ENOENT, u"File not found"}, {EIO, u"I/O error 5"},
      {EACCES, u"I/O error 13"},   {EISDIR, u"I/O error 21"},
      {EMFILE, u"I/O error 24"},   {ENOSPC, u"I/O error 28"},
      {ENETDOWN, other(ENETDOWN)}, {ENETUNREACH, other(ENETUNREACH)},
      {EISCONN, other(EISCONN)},   {EInOutError::kNotARegularFile, u"I/O error 150"},
  };

  for (const auto& [number, message] : cases) {
    SCOPED_TRACE(number);
    // FromSystemError keeps errno as ErrorCode. Only ENOENT, where the meanings agree, takes the
    // library's wording; every other case reads "I/O error N". kNotARegularFile reads "I/O error
    // 150" this way but has its own message through FromCode.
    ExpectError(EInOutError::FromSystemError(number), number, message);
  }
  // The reader's own conditions keep the library's messages.
  ExpectError(EInOutError::FromCode(3), 3, u"Invalid filename");
  ExpectError(EInOutError::FromCode(EInOutError::kNotARegularFile), EInOutError::kNotARegularFile,
              u"Not a regular file");
}

TEST_F(TTextFileErrors, MissingFile) {
  // Comparing the counts before and after shows that a failed open leaves nothing open.
  const int before = OpenDescriptors();
  try {
    ReadLines(folder_ / "missing.txt");
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    ExpectError(e, 2, u"File not found");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(TTextFileErrors, FolderFailsOnFirstReadAndIsClosed) {
  std::filesystem::create_directory(folder_ / "dir");
  const int before = OpenDescriptors();
  {
    TTextFile file(rtl::FromUtf8(folder_ / "dir"));
    file.Reset();  // opening a folder read-only works
    try {
      // The failure comes from the first read, which Eof triggers, not from Reset. Leaving the
      // block destroys the object, which must close the folder's descriptor.
      file.Eof();
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      ExpectError(e, 21, u"I/O error 21");
    }
  }
  EXPECT_EQ(OpenDescriptors(), before);

  // The same through the program's loop.
  try {
    ReadLines(folder_ / "dir");
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    ExpectError(e, 21, u"I/O error 21");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(TTextFileErrors, NothingLeftOpenAfterReading) {
  const std::string path = folder_.Write("a.txt", "one\ntwo\n");
  const int before = OpenDescriptors();
  EXPECT_EQ(ReadLines(path), (Lines{u"one", u"two"}));
  {
    // Dropped mid-file without Close.
    TTextFile file(rtl::FromUtf8(path));
    file.Reset();
    file.ReadLn();
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(TTextFileErrors, ReadOnlyFileReads) {
  const std::string path = folder_.Write("ro.txt", "read\nonly");
  // Reading needs no write permission, so a file with mode 0444 reads as usual.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(ReadLines(path), (Lines{u"read", u"only"}));
}

TEST_F(TTextFileErrors, NoReadPermission) {
  const std::string path = folder_.Write("secret.txt", "x\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  // The folder must be searchable for nobody, so that the refusal comes from the file's mode 0 and
  // not from the path.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
  // The check runs in a forked child as nobody and reports "code|message" as text, because an
  // exception cannot cross from the child to this process.
  const std::string report = RunAsOrdinaryUser([&] {
    try {
      ReadLines(path);
      return std::string("no exception");
    } catch (const EInOutError& e) {
      return std::to_string(e.ErrorCode) + "|" + rtl::ToUtf8(e.Message());
    }
  });
  // Skipped rather than failed where a sandbox forbids changing the user.
  if (CannotDropRoot(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "13|I/O error 13");
}

// What is not a regular file is refused when opened: nothing is read from
// it, so neither a FIFO without a writer nor an endless device can hold the
// reader up.
TEST_F(TTextFileErrors, OnlyRegularFilesAreRead) {
  const std::string fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = folder_ / "socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding creates the socket file at socketPath, which is all the check needs from it.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string text = folder_.Write("text.txt", "fine\n");
  // Links point to a FIFO, a device and a regular file, so the check must look at what a link
  // leads to rather than at the link itself.
  for (const auto& [name, target] :
       {std::pair{"fifo-link", fifo}, std::pair{"zero-link", std::string("/dev/zero")}, std::pair{"text-link", text}}) {
    std::filesystem::create_symlink(target, folder_ / name);
  }

  const int before = OpenDescriptors();
  for (const std::string& path : {fifo, folder_ / "fifo-link", std::string("/dev/zero"), folder_ / "zero-link",
                                  std::string("/dev/null"), socketPath}) {
    SCOPED_TRACE(path);
    TTextFile file(rtl::FromUtf8(path));
    try {
      file.Reset();
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      ExpectError(e, 150, u"Not a regular file");
    }
    // Checked on each pass, so every refused open is shown to close what it opened before it
    // throws.
    EXPECT_EQ(OpenDescriptors(), before);
  }
  close(listener);
  // A link to a regular file is read through.
  EXPECT_EQ(ReadLines(folder_ / "text-link"), Lines{u"fine"});
}

TEST_F(TTextFileErrors, SizeLimit) {
  constexpr std::size_t kLimit = 1024 * 1024;
  ASSERT_EQ(TTextFile::kMaxFileSize, kLimit);
  // Exactly at the limit, in lines that cross the read chunks.
  std::string full;
  while (full.size() < kLimit) full += std::string(999, 'a') + "\n";
  // 999 a's plus an LF make 1000-byte lines. Cut to 1048576 bytes, that is 1048 whole lines and
  // then 576 a's, so 1049 lines, which is kLimit / 1000 + 1.
  full.resize(kLimit);
  const std::string atLimit = folder_.Write("limit.txt", full);
  EXPECT_EQ(ReadLines(atLimit).size(), kLimit / 1000 + 1);

  const auto expectTooLarge = [&](const std::function<void()>& read) {
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      ExpectError(e, 151, u"File too large");
    }
  };
  // One byte more is refused at the open.
  const std::string over = folder_.Write("over.txt", full + "a");
  const int before = OpenDescriptors();
  // The extra byte is refused by Reset inside ReadLines, and the count shows that nothing stays
  // open.
  expectTooLarge([&] { ReadLines(over); });
  EXPECT_EQ(OpenDescriptors(), before);

  // A file that grows once open is stopped when the limit is reached.
  TTextFile file(rtl::FromUtf8(atLimit));
  file.Reset();
  // Appending after Reset grows the file while it is open. The size seen at open passes, so only
  // what is read can reach the limit.
  std::ofstream(atLimit, std::ios::binary | std::ios::app) << "more\n";
  expectTooLarge([&] {
    while (!file.Eof()) file.ReadLn();
  });
  file.Close();
  EXPECT_EQ(OpenDescriptors(), before);
}

// A path below the folder of exactly `units` UTF-16 units. Non-ASCII names
// make the UTF-8 form much longer, so only a count of units gives the limit.
String NestedPath(const TempFolder& folder, std::size_t units) {
  String path = rtl::FromUtf8(folder.Path());
  while (path.size() < units) {
    // Each component takes at most 100 units, with one unit kept for the "/" before it.
    std::size_t take = std::min<std::size_t>(units - path.size() - 1, 100);
    // A leftover of exactly one unit would make the next round add "/" with an empty name. Taking
    // one less leaves two units for "/b".
    if (units - path.size() - 1 - take == 1) --take;  // leave room for "/" and a name
    String name;
    while (name.size() + 4 <= take) name += u"ü😀a";
    name.append(take - name.size(), u'b');
    // Creates the folders above each new component; the last component stays free for the test to
    // write as a file.
    std::filesystem::create_directories(rtl::ToUtf8(path));
    path += u"/" + name;
  }
  return path;
}

TEST_F(TTextFileErrors, PathLengthLimit) {
  // At 259 units the path is accepted even though its UTF-8 form is over 300 bytes. At 260 it is
  // refused, so the limit counts UTF-16 units.
  const String allowed = NestedPath(folder_, 259);
  ASSERT_EQ(allowed.size(), 259u);
  ASSERT_GT(rtl::ToUtf8(allowed).size(), 300u);
  folder_.Write(rtl::ToUtf8(allowed).substr(folder_.Path().size() + 1), "long\r\npath\n");
  EXPECT_EQ(ReadLines(rtl::ToUtf8(allowed)), (Lines{u"long", u"path"}));

  // Refused when bound, even though the file exists.
  const String tooLong = NestedPath(folder_, 260);
  ASSERT_EQ(tooLong.size(), 260u);
  folder_.Write(rtl::ToUtf8(tooLong).substr(folder_.Path().size() + 1), "x\n");
  // The longer path, which names nothing, is refused with the same error, so the refusal comes
  // from the length alone.
  for (const String& path : {tooLong, tooLong + u"/more"}) {
    try {
      // The constructor alone throws; no Reset is reached.
      TTextFile file(path);
      ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
      ExpectError(e, 3, u"Invalid filename");
    }
  }
}

TEST_F(TTextFileErrors, ReadingNeedsAnOpenFile) {
  const std::string path = folder_.Write("a.txt", "a\nb\n");
  TTextFile file(rtl::FromUtf8(path));
  try {
    // Before Reset nothing is open, and the error is 103. After that, Reset on an open file starts
    // again from the first line, and a second Close does not throw.
    file.Eof();
    ADD_FAILURE() << "no exception";
  } catch (const EInOutError& e) {
    ExpectError(e, 103, u"I/O error 103");
  }
  file.Reset();
  EXPECT_EQ(file.ReadLn(), u"a");
  file.Reset();  // starts over
  EXPECT_EQ(file.ReadLn(), u"a");
  file.Close();
  file.Close();
  EXPECT_THROW(file.ReadLn(), EInOutError);
}

}  // namespace

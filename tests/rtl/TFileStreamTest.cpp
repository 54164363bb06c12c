/*
 * Checks TFileStream in fmCreate mode against the real file system, with each test working inside
 * a fresh TempFolder and building names under it with Name. Results are then checked with plain
 * system calls (stat, /proc/self/fd, ReadBytes) rather than through the stream. The fixture saves
 * the working directory in SetUp and restores it in TearDown, because one test moves into the
 * folder to try relative names. Error tests catch the specific exception and compare its Message
 * and ClassName text exactly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "OrdinaryUser.h"
#include "TFileStream.h"
#include "TempFolder.h"

namespace {

// Counts the entries of /proc/self/fd, so it needs Linux procfs; the iterator's own descriptor is
// counted alike in every call, so comparing two counts stays valid.
int OpenDescriptors() {
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class TFileStreamTest : public testing::Test {
 protected:
  void SetUp() override { savedCwd_ = std::filesystem::current_path(); }
  void TearDown() override { std::filesystem::current_path(savedCwd_); }

  String Name(const std::string& relative) const { return rtl::FromUtf8(folder_ / relative); }

  TempFolder folder_;
  std::filesystem::path savedCwd_;
};

TEST_F(TFileStreamTest, WritesEverythingAndClosesOnDestruction) {
  const int before = OpenDescriptors();
  // The size is 3 MiB plus 17, so it is not a round block size, and the pattern i*7%251 repeats
  // every 251 bytes, so a chunk written at the wrong offset shows up in the final comparison.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  {
    TFileStream stream(Name("out.bin"), fmCreate);
    EXPECT_EQ(stream.FileName(), Name("out.bin"));
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteBuffer("head", 4);
    // A null pointer with a zero count must be accepted and add nothing.
    stream.WriteBuffer(nullptr, 0);
    stream.WriteBuffer(big.data(), big.size());
    EXPECT_EQ(stream.Size(), static_cast<std::int64_t>(4 + big.size()));
  }
  // Leaving the block must have closed the file, so the descriptor count is back to where it
  // started.
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadBytes(folder_ / "out.bin"), "head" + big);
}

TEST_F(TFileStreamTest, EmptiesAnExistingFile) {
  folder_.Write("old.bin", "a much longer old content");
  TFileStream stream(Name("old.bin"), fmCreate);
  EXPECT_EQ(stream.Size(), 0);
  // Truncation happens when the file is opened, before any write.
  EXPECT_EQ(ReadBytes(folder_ / "old.bin"), "");
  stream.WriteBuffer("new", 3);
  EXPECT_EQ(ReadBytes(folder_ / "old.bin"), "new");
}

TEST_F(TFileStreamTest, RightsFollowTheUmask) {
  for (const mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(mask);
    // The umask is set only around the create and restored before the assertions, so a failed
    // ASSERT does not leave it changed.
    const mode_t saved = umask(mask);
    const std::string name = "rights" + std::to_string(mask);
    { TFileStream stream(Name(name), fmCreate); }
    umask(saved);
    struct stat info {};
    ASSERT_EQ(stat((folder_ / name).c_str(), &info), 0);
    // For mask 0022 this gives 0666 & ~0022 = 0644, and the file never gets execute bits.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  }
}

TEST_F(TFileStreamTest, CreateErrorNamesTheAbsolutePath) {
  folder_.Write("plain.txt", "x");
  std::filesystem::create_directory(folder_ / "dir");
  // Relative names in the cases below resolve against the temp folder; TearDown moves back.
  std::filesystem::current_path(folder_.Path());
  const String cwd = rtl::FromUtf8(folder_.Path());
  struct Case {
    String path;
    String shown;
    String reason;
  };
  // Relative paths are reported as cwd + "/" + path without normalising, so "./missing/../x/y.bin"
  // appears as written, and an empty path shows the cwd alone.
  const std::vector<Case> cases = {
      {Name("missing/a.bin"), Name("missing/a.bin"), u"No such file or directory"},
      {Name("dir"), Name("dir"), u"Is a directory"},
      {Name("plain.txt/a.bin"), Name("plain.txt/a.bin"), u"Not a directory"},
      {u"missing/x.bin", cwd + u"/missing/x.bin", u"No such file or directory"},
      {u"./missing/../x/y.bin", cwd + u"/./missing/../x/y.bin", u"No such file or directory"},
      {u"dir", cwd + u"/dir", u"Is a directory"},
      {u"", cwd, u"No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.path));
    try {
      TFileStream stream(c.path, fmCreate);
      ADD_FAILURE() << "no exception";
    } catch (const EFCreateError& e) {
      EXPECT_EQ(e.Message(), u"Cannot create file \"" + c.shown + u"\". " + c.reason);
      EXPECT_EQ(e.ClassName(), u"EFCreateError");
    }
  }
  // EFCreateError must also be catchable as its base EStreamError.
  EXPECT_THROW(TFileStream(u"dir", fmCreate), EStreamError);
}

TEST_F(TFileStreamTest, CreateErrorForAFolderWithoutWriteRights) {
  std::filesystem::create_directory(folder_ / "locked");
  // The folder is read and execute only, and the parent gets 0755 so the ordinary user can reach
  // it but not create inside.
  ASSERT_EQ(chmod((folder_ / "locked").c_str(), 0555), 0);
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
  const std::string report = RunAsOrdinaryUser([&] {
    try {
      TFileStream stream(Name("locked/a.bin"), fmCreate);
      return std::string("no exception");
    } catch (const EFCreateError& e) {
      return rtl::ToUtf8(e.Message());
    }
  });
  // Root ignores the rights, so when privileges cannot be dropped the test is skipped.
  if (CannotDropRoot(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, rtl::ToUtf8(u"Cannot create file \"" + Name("locked/a.bin") + u"\". Permission denied"));
  // A failed create must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "locked/a.bin"));
}

TEST_F(TFileStreamTest, WriteErrorCarriesTheSystemText) {
  // /dev/full opens fine but fails each write with ENOSPC; the message is the bare system text
  // with no prefix.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TFileStream stream(u"/dev/full", fmCreate);
  const char block[] = "data";
  try {
    stream.WriteBuffer(block, sizeof block);
    ADD_FAILURE() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), u"No space left on device");
    EXPECT_EQ(e.ClassName(), u"EWriteError");
  }
}

}  // namespace

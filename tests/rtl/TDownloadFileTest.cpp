#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "OrdinaryUser.h"
#include "TDownloadFile.h"
#include "TempFolder.h"
#include "TemporaryFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

class TDownloadFileTest : public testing::Test {
 protected:
  String Name(const std::string& relative) const { return rtl::FromUtf8(folder_ / relative); }
  std::string Path(const std::string& relative) const { return folder_ / relative; }
  // Everything in the folder, by name.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Writes bytes in blocks as the HTTP client hands them over.
  static void Feed(TDownloadFile& file, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 32768) {
      file.WriteBuffer(bytes.data() + at, std::min<std::size_t>(32768, bytes.size() - at));
    }
  }

  TempFolder folder_;
};

TEST_F(TDownloadFileTest, TargetChangesOnlyAtCommitInOneStep) {
  const std::string archive = Pattern(3 * TDownloadFile::WriteSize + 1234);
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "no target");
    if (earlier) folder_.Write("a.zip", "earlier");
    TDownloadFile file(Name("a.zip"));
    EXPECT_EQ(file.FileName(), Name("a.zip.part"));
    Feed(file, archive);
    EXPECT_EQ(file.Size(), static_cast<std::int64_t>(archive.size()));
    // The target is not opened while the download runs.
    EXPECT_EQ(earlier ? ReadBytes(Path("a.zip")) : "", earlier ? "earlier" : "");
    EXPECT_EQ(fs::exists(Path("a.zip")), earlier);
    const rtl::TFileIdentity placed = file.Commit();
    EXPECT_TRUE(file.Committed());
    EXPECT_EQ(ReadBytes(Path("a.zip")), archive);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.zip"});
    struct stat info {};
    ASSERT_EQ(stat(Path("a.zip").c_str(), &info), 0);
    EXPECT_EQ(placed, (rtl::TFileIdentity{info.st_dev, info.st_ino}));
    fs::remove(Path("a.zip"));
  }
}

TEST_F(TDownloadFileTest, WritesAreGatheredIntoLargePieces) {
  TDownloadFile file(Name("a.zip"));
  const std::string bytes = Pattern(TDownloadFile::WriteSize + 40000);
  Feed(file, bytes.substr(0, TDownloadFile::WriteSize - 1));
  // Nothing reaches the disk before a whole piece is together.
  EXPECT_EQ(fs::file_size(Path("a.zip.part")), 0u);
  Feed(file, bytes.substr(TDownloadFile::WriteSize - 1));
  EXPECT_EQ(fs::file_size(Path("a.zip.part")), TDownloadFile::WriteSize);
  file.Commit();
  EXPECT_EQ(ReadBytes(Path("a.zip")), bytes);
}

TEST_F(TDownloadFileTest, DiscardAndDestructionLeaveTheTargetAsItWas) {
  folder_.Write("kept.zip", "earlier");
  {
    TDownloadFile file(Name("kept.zip"));
    Feed(file, Pattern(500000));
    EXPECT_FALSE(file.Discard());
    EXPECT_EQ(Entries(), std::vector<std::string>{"kept.zip"});
    EXPECT_FALSE(file.Discard());
  }
  {
    TDownloadFile file(Name("kept.zip"));
    Feed(file, Pattern(500000));
  }
  {
    TDownloadFile file(Name("new.zip"));
    Feed(file, Pattern(100));
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.zip"});
  EXPECT_EQ(ReadBytes(Path("kept.zip")), "earlier");
}

TEST_F(TDownloadFileTest, ADiscardThatFailsSaysWhy) {
  // The folder is the ordinary user's own, so it can take away its own right
  // to change it once the file is there.
  ASSERT_EQ(chmod(folder_.Path().c_str(), 0777), 0);
  const std::string own = Path("own");
  const std::string report = RunAsOrdinaryUser([&] {
    if (mkdir(own.c_str(), 0755) != 0) return std::string("no folder");
    TDownloadFile file(rtl::FromUtf8(own + "/a.zip"));
    Feed(file, "partial");
    chmod(own.c_str(), 0555);
    const rtl::TSystemError error = file.Discard();
    const bool stays = fs::exists(own + "/a.zip.part");
    chmod(own.c_str(), 0755);
    return std::to_string(error.Number) + "|" + error.Path + "|" + (stays ? "stays" : "gone");
  });
  if (CannotDropRoot(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, std::to_string(EACCES) + "|" + own + "/a.zip.part|stays");
}

TEST_F(TDownloadFileTest, NameOfItsOwnWhenTakenAndRightsOfANewFile) {
  // Whatever sits under the first name, a link planted there included, is not touched.
  folder_.Write("other", "someone else's");
  fs::create_symlink(Path("other"), Path("a.zip.part"));
  folder_.Write("a.zip.2.part", "another run's");
  const mode_t mask = umask(027);
  TDownloadFile file(Name("a.zip"));
  umask(mask);
  EXPECT_EQ(file.FileName(), Name("a.zip.3.part"));
  struct stat info {};
  ASSERT_EQ(stat(Path("a.zip.3.part").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  Feed(file, "archive");
  file.Commit();
  EXPECT_EQ(ReadBytes(Path("a.zip")), "archive");
  EXPECT_EQ(ReadBytes(Path("other")), "someone else's");
  EXPECT_EQ(ReadBytes(Path("a.zip.2.part")), "another run's");

  // A name too long for a suffix is cut, never refused for it.
  const std::string longName(250, 'n');
  TDownloadFile longer(Name(longName));
  Feed(longer, "x");
  longer.Commit();
  EXPECT_EQ(ReadBytes(Path(longName)), "x");
}

TEST_F(TDownloadFileTest, ALinkIsReplacedNeverWrittenThrough) {
  folder_.Write("pointed.txt", "the file the link points to");
  fs::create_symlink(Path("pointed.txt"), Path("a.zip"));
  fs::create_symlink(Path("missing.txt"), Path("dangling.zip"));
  for (const std::string name : {"a.zip", "dangling.zip"}) {
    SCOPED_TRACE(name);
    TDownloadFile file(Name(name));
    Feed(file, "archive");
    file.Commit();
    EXPECT_FALSE(fs::is_symlink(Path(name)));
    EXPECT_EQ(ReadBytes(Path(name)), "archive");
  }
  EXPECT_EQ(ReadBytes(Path("pointed.txt")), "the file the link points to");
  EXPECT_FALSE(fs::exists(Path("missing.txt")));
}

std::string CreateError(const String& target) {
  try {
    TDownloadFile file(target);
  } catch (const EFCreateError& error) {
    return rtl::ToUtf8(error.Message());
  }
  return "created";
}

TEST_F(TDownloadFileTest, TargetsThatAreNoFileAreRefusedWithNothingCreated) {
  fs::create_directories(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  const bool device = mknod(Path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Row {
    std::string target;
    std::string reason;
  };
  std::vector<Row> rows{{Path("folder"), "Is a directory"},
                        {Path("folder") + "/", "Is a directory"},
                        {Path("pipe"), "Is a named pipe, not a regular file"},
                        {"/dev/null", "Is a device, not a regular file"},
                        {Path("missing/a.zip"), "No such file or directory"}};
  if (device) rows.push_back({Path("device"), "Is a device, not a regular file"});
  const auto before = Entries();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    EXPECT_EQ(CreateError(rtl::FromUtf8(row.target)), "Cannot create file \"" + row.target + "\". " + row.reason);
  }
  EXPECT_EQ(Entries(), before);
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  if (!device) GTEST_SKIP() << "mknod refused here: the device node row did not run";
}

// Runs check as a user without special rights: in a child that drops root's
// rights first when the test runs as root. Empty when it passed, else what failed.
std::string AsPlainUser(const std::function<std::string()>& check) {
  if (geteuid() != 0) return check();
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    _exit(check().empty() ? 0 : 3);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "the child did not end normally";
  if (WEXITSTATUS(status) == 2) return "could not drop root's rights";
  return WEXITSTATUS(status) == 0 ? "" : "failed as the plain user";
}

TEST_F(TDownloadFileTest, AReadOnlyTargetFailsAsOpeningItWould) {
  // The folder takes new files; only the target itself may not be written.
  chmod(folder_.Path().c_str(), 0777);
  folder_.Write("ro.zip", "earlier");
  fs::permissions(Path("ro.zip"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string expected = "Cannot create file \"" + Path("ro.zip") + "\". Permission denied";
  EXPECT_EQ(AsPlainUser([&]() -> std::string {
              const std::string message = CreateError(Name("ro.zip"));
              return message == expected ? "" : message;
            }),
            "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"ro.zip"});
  EXPECT_EQ(ReadBytes(Path("ro.zip")), "earlier");
}

TEST_F(TDownloadFileTest, AnotherUsersLinkInAStickyFolderIsAClearError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user and then drop to a third";
  const std::string shared = Path("shared");
  fs::create_directories(shared);
  chmod(shared.c_str(), 01777);
  const std::string link = shared + "/a.zip";
  fs::create_symlink("/etc/hostname", link);
  ASSERT_EQ(lchown(link.c_str(), 1, 1), 0);
  chmod(folder_.Path().c_str(), 0755);
  // The user writing the download is neither the link's owner nor the folder's.
  EXPECT_EQ(AsPlainUser([&]() -> std::string {
              try {
                TDownloadFile file(rtl::FromUtf8(link));
                file.WriteBuffer("x", 1);
                file.Commit();
              } catch (const EFCreateError& error) {
                if (fs::exists(shared + "/a.zip.part")) return "the download was left behind";
                const std::string message = rtl::ToUtf8(error.Message());
                return message == "Cannot create file \"" + link + "\". Operation not permitted" ? "" : message;
              }
              return "the link was replaced";
            }),
            "");
  EXPECT_TRUE(fs::is_symlink(link));
}

// Files of this process may not grow past the limit while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, signal_);
  }

 private:
  rlimit saved_{};
  sighandler_t signal_;
};

std::string WriteError(const std::function<void()>& write) {
  try {
    write();
  } catch (const EWriteError& error) {
    return rtl::ToUtf8(error.Message());
  }
  return "written";
}

TEST_F(TDownloadFileTest, WriteErrorsCarryTheSystemsTextAndLeaveTheTarget) {
  folder_.Write("a.zip", "earlier");
  {
    // A full piece that does not fit fails where it is written...
    FileSizeLimit limit(100000);
    TDownloadFile file(Name("a.zip"));
    EXPECT_EQ(WriteError([&] { Feed(file, Pattern(TDownloadFile::WriteSize + 1)); }), std::strerror(EFBIG));
  }
  {
    // ...and what was held back fails at the commit, which then puts nothing in place.
    FileSizeLimit limit(10000);
    TDownloadFile file(Name("a.zip"));
    Feed(file, Pattern(50000));
    EXPECT_EQ(WriteError([&] { file.Commit(); }), std::strerror(EFBIG));
    EXPECT_FALSE(file.Committed());
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(ReadBytes(Path("a.zip")), "earlier");
}

TEST_F(TDownloadFileTest, ASuddenEndRemovesTheFilesInProgress) {
  TDownloadFile first(Name("a.zip"));
  TDownloadFile second(Name("b.zip"));
  Feed(first, "partial");
  rtl::RemoveTemporaryFiles();
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  // Once committed, the file is the target and no longer a candidate.
  TDownloadFile third(Name("c.zip"));
  third.Commit();
  rtl::RemoveTemporaryFiles();
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.zip"});
}

// The user is told which file could not be made as they would look for it:
// a relative target by its absolute path, spelt as given after the folder.
TEST_F(TDownloadFileTest, ACreateErrorNamesARelativeTargetByItsAbsolutePath) {
  fs::create_directories(Path("folder"));
  const fs::path savedCwd = fs::current_path();
  fs::current_path(folder_.Path());
  const std::pair<std::string, std::string> rows[] = {
      {"missing/a.zip", "No such file or directory"},
      {"./missing/../x/a.zip", "No such file or directory"},
      {"folder", "Is a directory"},
  };
  for (const auto& [target, reason] : rows) {
    SCOPED_TRACE(target);
    EXPECT_EQ(CreateError(rtl::FromUtf8(target)), "Cannot create file \"" + Path(target) + "\". " + reason);
  }
  fs::current_path(savedCwd);
}

}  // namespace

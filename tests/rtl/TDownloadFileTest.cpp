#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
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
  // Everything in the folder and below it, by path.
  std::vector<std::string> AllEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.Path())) names.push_back(entry.path());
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

// The message of the error the constructor raises, or "created".
std::string CreateError(const String& target) {
  try {
    TDownloadFile file(target);
  } catch (const EFCreateError& error) {
    return rtl::ToUtf8(error.Message());
  }
  return "created";
}

// The message of the error the check before a download raises, or "accepted".
std::string CheckError(const String& target) {
  try {
    TDownloadFile::CheckTarget(target);
  } catch (const EFCreateError& error) {
    return rtl::ToUtf8(error.Message());
  }
  return "accepted";
}

// A lock on the file through an open file of its own, as a run at work holds
// it: flock locks belong to the open file, so this one conflicts with any
// other open of the file, in this process too.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + path);
  }
  ~HeldLock() { close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// Whether a run that came upon the file now could take its lock.
bool CanLock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return locked;
}

// The same lock held by another process, until the object goes.
class LockInAnotherProcess {
 public:
  explicit LockInAnotherProcess(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) throw std::runtime_error("no pipe");
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release_[1]);
      const int fd = open(path.c_str(), O_RDONLY);
      const char locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &locked, 1);
      char byte;
      while (read(release_[0], &byte, 1) != 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char locked = 'n';
    (void)!read(ready[0], &locked, 1);
    close(ready[0]);
    if (locked != 'y') throw std::runtime_error("the other process could not lock " + path);
  }
  ~LockInAnotherProcess() {
    close(release_[1]);
    waitpid(child_, nullptr, 0);
  }
  LockInAnotherProcess(const LockInAnotherProcess&) = delete;
  LockInAnotherProcess& operator=(const LockInAnotherProcess&) = delete;

 private:
  pid_t child_ = -1;
  int release_[2] = {-1, -1};
};

// What sits under the first name decides whether it is taken back (left by a
// run that ended) or passed by (anything else), and what is passed by is not
// touched, not even followed.
TEST_F(TDownloadFileTest, WhatIsUnderTheFirstNameDecidesWhetherItIsTakenBack) {
  struct Row {
    const char* name;
    // Puts something under the part name; may hold a lock on it while `holds` lives.
    std::function<void(const std::string& part, const std::string& other, std::shared_ptr<void>& holds)> plant;
    bool takenBack;
  };
  const auto file = [](const std::string& part) { std::ofstream(part, std::ios::binary) << "a run's partial bytes"; };
  const std::vector<Row> rows = {
      {"a file whose lock nobody holds", [&](const std::string& part, const std::string&, auto&) { file(part); }, true},
      {"a file locked through another open file",
       [&](const std::string& part, const std::string&, auto& holds) {
         file(part);
         holds = std::make_shared<HeldLock>(part);
       },
       false},
      {"a file locked by another process",
       [&](const std::string& part, const std::string&, auto& holds) {
         file(part);
         holds = std::make_shared<LockInAnotherProcess>(part);
       },
       false},
      {"a link to another file",
       [&](const std::string& part, const std::string& other, auto&) { fs::create_symlink(other, part); }, false},
      {"a link to nothing",
       [&](const std::string& part, const std::string& other, auto&) { fs::create_symlink(other + ".missing", part); },
       false},
      {"a named pipe", [&](const std::string& part, const std::string&, auto&) { mkfifo(part.c_str(), 0600); }, false},
      {"a folder", [&](const std::string& part, const std::string&, auto&) { fs::create_directory(part); }, false},
  };
  // New files get the rights the umask leaves, whichever way they are made.
  const mode_t mask = umask(027);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = Path(row.name);
    fs::create_directory(folder);
    const std::string part = folder + "/a.zip.part";
    const std::string other = folder + "/other";
    std::ofstream(other, std::ios::binary) << "someone else's";
    std::shared_ptr<void> holds;
    row.plant(part, other, holds);
    struct stat planted {};
    ASSERT_EQ(lstat(part.c_str(), &planted), 0);

    {
      TDownloadFile download(rtl::FromUtf8(folder + "/a.zip"));
      const std::string own = row.takenBack ? part : folder + "/a.zip.2.part";
      EXPECT_EQ(download.FileName(), rtl::FromUtf8(own));
      struct stat info {};
      ASSERT_EQ(stat(own.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
      EXPECT_FALSE(CanLock(own)) << "the file is not locked while it is written";
      Feed(download, "archive");
      download.Commit();
    }
    EXPECT_EQ(ReadBytes(folder + "/a.zip"), "archive");
    EXPECT_TRUE(CanLock(folder + "/a.zip")) << "the lock outlived the download";
    EXPECT_EQ(ReadBytes(other), "someone else's");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    if (row.takenBack) {
      EXPECT_EQ(left, (std::vector<std::string>{"a.zip", "other"}));
      continue;
    }
    EXPECT_EQ(left, (std::vector<std::string>{"a.zip", "a.zip.part", "other"}));
    struct stat after {};
    ASSERT_EQ(lstat(part.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    if (S_ISREG(planted.st_mode)) {
      EXPECT_EQ(ReadBytes(part), "a run's partial bytes");
    }
  }
  umask(mask);
}

// Files this user may not open or not remove belong to someone else.
TEST_F(TDownloadFileTest, APartialFileOfAnotherUserIsPassedBy) {
  const std::string open = Path("open"), sticky = Path("sticky");
  fs::create_directory(open);
  fs::create_directory(sticky);
  chmod(open.c_str(), 0777);
  chmod(sticky.c_str(), 01777);
  chmod(folder_.Path().c_str(), 0755);
  // Unreadable in a folder anyone may change; readable, lockable, but not
  // removable in a sticky one.
  std::ofstream(open + "/a.zip.part") << "root's";
  chmod((open + "/a.zip.part").c_str(), 0600);
  std::ofstream(sticky + "/a.zip.part") << "root's";
  chmod((sticky + "/a.zip.part").c_str(), 0644);
  const std::string report = RunAsOrdinaryUser([&] {
    std::string names;
    for (const std::string& folder : {open, sticky}) {
      TDownloadFile file(rtl::FromUtf8(folder + "/a.zip"));
      names += rtl::ToUtf8(file.FileName()) + "|";
    }
    return names;
  });
  if (CannotDropRoot(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, open + "/a.zip.2.part|" + sticky + "/a.zip.2.part|");
  for (const std::string& folder : {open, sticky}) EXPECT_EQ(ReadBytes(folder + "/a.zip.part"), "root's");
}

// Without /proc an unnamed file could not be given its name: the file is made
// under a private name, locked, linked under its own and the private name
// removed. The same names, the same lock, and nothing else left behind.
TEST_F(TDownloadFileTest, WithoutProcTheFileIsLockedUnderAPrivateNameFirst) {
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string report;
    // A mount table of its own, in which /proc is an empty folder.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      report = std::string("skip: no mount table of its own here: ") + std::strerror(errno);
    } else {
      try {
        HeldLock held(folder_.Write("a.zip.part", "a run's partial bytes"));
        TDownloadFile file(Name("a.zip"));
        report += rtl::ToUtf8(file.FileName()) + "|";
        for (const std::string& name : Entries()) report += name + ",";
        report += CanLock(Path("a.zip.2.part")) ? "|unlocked|" : "|locked|";
        Feed(file, "archive");
        file.Commit();
        for (const std::string& name : Entries()) report += name + ",";
        report += "|" + ReadBytes(Path("a.zip"));
      } catch (const Exception& error) {
        report += rtl::ToUtf8(error.Message());
      }
    }
    (void)!write(channel[1], report.data(), report.size());
    _exit(0);
  }
  close(channel[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  waitpid(child, nullptr, 0);
  if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << report;
  EXPECT_EQ(report, Path("a.zip.2.part") + "|a.zip.2.part,a.zip.part,|locked|a.zip,a.zip.part,|archive");
}

// Every name taken by a run at work: a reason the user can act on, not "File
// exists", and nothing is created, not even for a moment under a name of its own.
TEST_F(TDownloadFileTest, EveryNameHeldByARunAtWorkIsAClearError) {
  std::vector<std::unique_ptr<HeldLock>> held;
  for (int n = 1; n <= 100; ++n) {
    const std::string name = n == 1 ? "a.zip.part" : "a.zip." + std::to_string(n) + ".part";
    held.push_back(std::make_unique<HeldLock>(folder_.Write(name, "run " + std::to_string(n))));
  }
  const auto before = Entries();
  EXPECT_EQ(CreateError(Name("a.zip")),
            "Cannot create file \"" + Path("a.zip") + "\". Partial downloads of this name are in the way");
  EXPECT_EQ(Entries(), before);
  for (int n : {1, 2, 50, 100}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ReadBytes(Path(n == 1 ? "a.zip.part" : "a.zip." + std::to_string(n) + ".part")),
              "run " + std::to_string(n));
  }
  // Once one of those runs has ended, its name is the one to use.
  held[41].reset();
  TDownloadFile file(Name("a.zip"));
  EXPECT_EQ(file.FileName(), Name("a.zip.42.part"));
  EXPECT_EQ(fs::file_size(Path("a.zip.42.part")), 0u);
}

// A name too long for the suffixes is cut, never refused for it: as little as
// needed so that every name up to ".100.part" fits NAME_MAX (255 bytes), and
// never inside a character.
TEST_F(TDownloadFileTest, ALongNameIsCutAtACharacterBoundary) {
  // One ASCII byte and 84 three-byte characters: 253 bytes. 255 - 9 leaves
  // 246 bytes, which end inside the 82nd character, so 81 of them stay.
  std::string euros;
  for (int i = 0; i < 84; ++i) euros += "\xE2\x82\xAC";
  const std::string name = "a" + euros;
  const std::string kept = "a" + euros.substr(0, 81 * 3);
  TDownloadFile file(Name(name));
  EXPECT_EQ(file.FileName(), Name(kept + ".part"));
  EXPECT_TRUE(rtl::IsWellFormed(file.FileName()));
  Feed(file, "x");
  file.Commit();
  EXPECT_EQ(ReadBytes(Path(name)), "x");
}

// A file that is finished or given up leaves the clean-up at once: its name
// may at once be another run's, which the end of this process must not remove.
TEST_F(TDownloadFileTest, ANameLeftIsNoLongerCleanedUp) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    TDownloadFile file(Name("a.zip"));
    Feed(file, "archive");
    if (commit) {
      file.Commit();
    } else {
      EXPECT_FALSE(file.Discard());
    }
    folder_.Write("a.zip.part", "another run's");
    rtl::RemoveTemporaryFiles();
    EXPECT_EQ(ReadBytes(Path("a.zip.part")), "another run's");
    fs::remove(Path("a.zip.part"));
  }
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

// Everything about the target that can be known before the first request is
// known then, in the words the creation or the rename would use later, and
// neither the check nor the refused creation leaves anything behind.
TEST_F(TDownloadFileTest, TargetsThatAreNoFileAreRefusedWithNothingCreated) {
  fs::create_directories(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  folder_.Write("plain", "a file, not a folder");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path("socket").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool device = mknod(Path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  struct Row {
    std::string target;
    std::string shown;  // as the message names it
    std::string reason;
  };
  const std::string cwd = fs::current_path();
  std::vector<Row> rows{{Path("folder"), Path("folder"), "Is a directory"},
                        {Path("folder") + "/", Path("folder") + "/", "Is a directory"},
                        {Path("pipe"), Path("pipe"), "Is a named pipe, not a regular file"},
                        {"/dev/null", "/dev/null", "Is a device, not a regular file"},
                        {Path("socket"), Path("socket"), "Is a socket, not a regular file"},
                        {Path("missing/a.zip"), Path("missing/a.zip"), "No such file or directory"},
                        {Path("plain/a.zip"), Path("plain/a.zip"), "Not a directory"},
                        {"", cwd, "No such file or directory"}};
  if (device) rows.push_back({Path("device"), Path("device"), "Is a device, not a regular file"});
  const auto before = AllEntries();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    const std::string expected = "Cannot create file \"" + row.shown + "\". " + row.reason;
    EXPECT_EQ(CheckError(rtl::FromUtf8(row.target)), expected);
    EXPECT_EQ(CreateError(rtl::FromUtf8(row.target)), expected);
  }
  close(listener);
  EXPECT_EQ(AllEntries(), before);
  EXPECT_TRUE(fs::is_fifo(Path("pipe")));
  if (!device) GTEST_SKIP() << "mknod refused here: the device node row did not run";
}

// What this user may not do to the folder or the target, checked as an
// ordinary user (root passes every such check). In a sticky folder only the
// owner of the target or of the folder may replace the target.
TEST_F(TDownloadFileTest, TargetsThisUserMayNotReplaceAreRefusedBeforehand) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files to other users";
  chmod(folder_.Path().c_str(), 0755);
  const auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
    fs::create_directory(Path(name));
    chmod(Path(name).c_str(), mode);
    chown(Path(name).c_str(), owner, owner);
    return Path(name);
  };
  const std::string readOnly = folder("read-only", 0555, 0);
  const std::string unsearchable = folder("unsearchable", 0772, 0);
  const std::string sticky = folder("sticky", 01777, 0);
  const std::string stickyOwn = folder("sticky-own", 01777, kNobody);
  const std::string stickyOther = folder("sticky-other", 01777, 1);
  folder_.Write("read-only/a.zip", "root's");
  chmod((readOnly + "/a.zip").c_str(), 0666);
  folder_.Write("sticky/root.zip", "root's");
  chmod((sticky + "/root.zip").c_str(), 0666);
  fs::create_symlink("/etc/hostname", sticky + "/link.zip");
  lchown((sticky + "/link.zip").c_str(), 1, 1);
  folder_.Write("sticky/own.zip", "nobody's");
  chown((sticky + "/own.zip").c_str(), kNobody, kNobody);
  folder_.Write("sticky-own/root.zip", "root's");
  chmod((stickyOwn + "/root.zip").c_str(), 0666);
  folder_.Write("sticky-other/two.zip", "user 2's");
  chmod((stickyOther + "/two.zip").c_str(), 0666);
  chown((stickyOther + "/two.zip").c_str(), 2, 2);
  struct Row {
    std::string target;
    std::string reason;  // empty: accepted
  };
  const std::vector<Row> rows = {
      {readOnly + "/new.zip", "Permission denied"},
      {readOnly + "/a.zip", "Permission denied"},
      {unsearchable + "/a.zip", "Permission denied"},
      {sticky + "/root.zip", "Operation not permitted"},
      {sticky + "/link.zip", "Operation not permitted"},
      {sticky + "/own.zip", ""},
      {sticky + "/new.zip", ""},
      {stickyOwn + "/root.zip", ""},
      {stickyOther + "/two.zip", "Operation not permitted"},
  };
  const auto before = AllEntries();
  const std::string report = RunAsOrdinaryUser([&] {
    std::string wrong;
    for (const Row& row : rows) {
      const std::string expected =
          row.reason.empty() ? "accepted" : "Cannot create file \"" + row.target + "\". " + row.reason;
      const std::string checked = CheckError(rtl::FromUtf8(row.target));
      if (checked != expected) wrong += row.target + ": " + checked + "\n";
      if (!row.reason.empty() && CreateError(rtl::FromUtf8(row.target)) != expected) {
        wrong += row.target + " created: " + CreateError(rtl::FromUtf8(row.target)) + "\n";
      }
    }
    return wrong;
  });
  if (CannotDropRoot(report)) GTEST_SKIP() << report;
  EXPECT_EQ(report, "");
  EXPECT_EQ(AllEntries(), before);
  // Root may replace another user's file in another user's sticky folder.
  EXPECT_EQ(CheckError(rtl::FromUtf8(stickyOther + "/two.zip")), "accepted");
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

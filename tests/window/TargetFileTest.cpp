// What the target path holds while a download runs, when it has finished,
// and after a cancel: the user's file is replaced only by a whole archive.
#include <sys/stat.h>

#include <QTimer>
#include <filesystem>

#include "DownloadFixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PatternBytes;
using testsupport::ServerScript;

class TargetFileTest : public DownloadFixture {};

TEST_F(TargetFileTest, WhileTheTransferRunsTheTargetIsUntouchedAndTheDownloadSitsBeside) {
  // The server announces 1000000 bytes, sends 40000 and then stalls, so the transfer can only end
  // through the cancel below.
  server.On("/a.zip", ServerScript().Head(200, {{"Content-Length", "1000000"}}).Body(PatternBytes(40000)).Stall());
  temp.Write("a.zip", "earlier");
  const std::string target = StartDriven("/a.zip");
  bool seen = false;
  auto work = Form1->IdHTTP1->OnWork;
  // The wrapper runs its checks once and then calls the original handler, so the window's own
  // progress handling still runs for every block.
  Form1->IdHTTP1->OnWork = [&, work](TObject* s, TWorkMode m, std::int64_t count) {
    if (!seen) {
      seen = true;
      EXPECT_EQ(ReadBytes(target), "earlier");
      EXPECT_EQ(Utf8(Form1->FileStream->FileName()), target + ".part");
      struct stat info {};
      EXPECT_EQ(stat((target + ".part").c_str(), &info), 0);
      // umask can only be read by setting it, so it is set to 0 and restored at once. The expected
      // mode is 0666 & ~mask, for example 0644 when the mask is 022.
      const mode_t mask = umask(0);
      umask(mask);
      EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
      // Posting the cancel through singleShot(0) makes it run from the event loop after this
      // callback returns, not inside the transfer's callback.
      QTimer::singleShot(0, [] { Form1->ButtonCancel->Click(); });
    }
    work(s, m, count);
  };
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(seen);
  EXPECT_EQ(ReadBytes(target), "earlier");
  EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST_F(TargetFileTest, AFinishedDownloadIsInPlaceBeforeItsBoxShows) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  temp.Write("real.zip", "the file the link points to");
  struct Row {
    const char* name;
    std::function<void(const std::string&)> before;
  };
  const Row rows[] = {
      {"no target", [](const std::string&) {}},
      {"an earlier file", [this](const std::string& t) { temp.Write(fs::path(t).filename().string(), "earlier"); }},
      {"a link", [this](const std::string& t) { fs::create_symlink(temp / "real.zip", t); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    terminated = false;
    dialogs->shown.clear();
    // &row - rows is the row index, which gives t-0.zip, t-1.zip and t-2.zip, so no row meets
    // another row's target.
    const std::string name = std::string("t-") + std::to_string(&row - rows) + ".zip";
    row.before(Target(name));
    bool inPlace = false;
    dialogs->whileShown = [&](const String&) {
      inPlace = fs::is_regular_file(fs::symlink_status(Target(name))) &&
                ReadBytes(Target(name)) == PatternBytes(20000) && !fs::exists(Target(name) + ".part");
    };
    const std::string target = StartDriven("/a.zip", name);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"File downloaded in :\r\n" + target});
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(ReadBytes(temp / "real.zip"), "the file the link points to");
    // The window is deleted and nulled so that the next row's StartDriven builds a new one;
    // terminated and the dialog log are reset at the top of the loop.
    delete Form1;
    Form1 = nullptr;
  }
}

TEST_F(TargetFileTest, ACancelAfterTheFinishDeletesOnlyTheArchiveThisRunPlaced) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch"});
  // Between the finish and the tick something else takes the target's name.
  auto end = Form1->IdHTTP1->OnWorkEnd;
  // The original end handler runs first. Then another file is renamed over the target and the
  // cancel is posted, so it runs after this handler returns.
  Form1->IdHTTP1->OnWorkEnd = [this, end, target](TObject* s, TWorkMode m) {
    end(s, m);
    fs::rename(temp.Write("other.zip", "put there by someone else"), target);
    QTimer::singleShot(0, [] { Form1->ButtonCancel->Click(); });
  };
  ASSERT_TRUE(WaitForEnd());
  // The cancel deleted nothing, so no box says it did.
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Download Aborted"});
  EXPECT_EQ(ReadBytes(target), "put there by someone else");
  // The cancel also cleared autolaunch, so the opener is never called.
  EXPECT_TRUE(OpenerCalls().empty());
}

// A whole success answer too small to be the archive is a failure: the
// user's file at the target stays exactly as it was, the very same file with
// its rights, and the user is told what came.
TEST_F(TargetFileTest, AWholeSmallAnswerLeavesTheUsersFileAndIsReported) {
  struct Row {
    const char* name;
    ServerScript answer;
    std::string message;
  };
  const Row rows[] = {
      {"10000 bytes", ServerScript::WithLength(200, PatternBytes(10000)),
       "The server sent only 10000 bytes; no archive was stored."},
      {"one byte", ServerScript::WithLength(200, "x"), "The server sent only 1 byte; no archive was stored."},
      {"announced length 0", ServerScript::WithLength(200, ""), "The server sent only 0 bytes; no archive was stored."},
      {"204", ServerScript().Head(204), "The server sent only 0 bytes; no archive was stored."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs->shown.clear();
    server.On("/a.zip", row.answer);
    const std::string target = temp.Write("a.zip", PatternBytes(50000));
    // The file gets a mode set by the test, and the inode, mode and owner are compared afterwards.
    // A replacement file, even one with identical bytes, fails the inode check.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    StartDriven("/a.zip");
    // Waits until Timer1 is off and no download is busy, meaning the short answer has been fully
    // handled before anything is checked.
    ASSERT_TRUE(Spin("the download has run and the window is idle",
                     [] { return !Form1->Timer1->Enabled && !Form1->DownloadBusy(); }));
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{row.message});
    EXPECT_EQ(dialogs->shown[0].kind, ScriptedDialogs::Shown::Error);
    struct stat after {};
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_TRUE(ReadBytes(target) == PatternBytes(50000));
    EXPECT_FALSE(fs::exists(target + ".part"));
    EXPECT_TRUE(OpenerCalls().empty());
    delete Form1;
    Form1 = nullptr;
  }
}

}  // namespace

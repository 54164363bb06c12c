// The driven download through the real window: from the timed start to the
// end actions, against the scripted server.
#include <QProgressBar>
#include <filesystem>
#include <functional>

#include "DownloadFixture.h"

namespace {

using testsupport::PatternBytes;
using testsupport::ServerScript;

class DrivenDownloadTest : public DownloadFixture {};

std::string Downloaded(const std::string& target) { return "File downloaded in :\r\n" + target; }

TEST_F(DrivenDownloadTest, FinishedDownloadIsAnnouncedOpenedAndEndsTheProgram) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(100000)));
  const std::string target = StartDriven("/a.zip");
  EXPECT_EQ(server.RequestCount(), 0u);  // one tick after start, not at once
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(ReadBytes(target), PatternBytes(100000));
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{Downloaded(target)});
  EXPECT_EQ(AwaitOpenerCalls(), std::vector<std::vector<std::string>>{{target}});
  EXPECT_EQ(Utf8(Form1->Label1->Text), "97kb /97kb");
  EXPECT_EQ(Form1->ProgressBar1->Value, 100.0f);
  EXPECT_EQ(Utf8(Form1->LabelFileName->Text), target);
  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.requestLine, "GET /a.zip HTTP/1.1");
  EXPECT_EQ(request.HeaderNames(), (std::vector<std::string>{"Host", "Accept", "User-Agent"}));
}

struct SizeRow {
  ServerScript answer;
  std::size_t bytes;
  bool finished;
};

TEST_F(DrivenDownloadTest, OnlyWholeSuccessfulArchivesAboveTheThresholdFinish) {
  const std::vector<std::pair<std::string, SizeRow>> rows{
      {"10000 announced", {ServerScript::WithLength(200, PatternBytes(10000)), 10000, false}},
      {"10001 announced", {ServerScript::WithLength(200, PatternBytes(10001)), 10001, true}},
      {"chunked 50000", {ServerScript::Chunked(200, {PatternBytes(20000), PatternBytes(30000, 20000)}), 50000, true}},
      {"chunked 10000", {ServerScript::Chunked(200, {PatternBytes(10000)}), 10000, false}},
      {"until close 30000", {ServerScript::UntilClose(200, PatternBytes(30000)), 30000, true}},
  };
  for (const auto& [name, row] : rows) {
    SCOPED_TRACE(name);
    terminated = false;
    dialogs->shown.clear();
    server.On("/a.zip", row.answer);
    std::filesystem::remove(Target("a.zip"));
    const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch"});
    if (row.finished) {
      ASSERT_TRUE(WaitForEnd());
      EXPECT_EQ(AwaitOpenerCalls().size(), 1u);
      opener.Forget();
    } else {
      ASSERT_TRUE(WaitForIdle());
      // Longer than the end actions' interval of one second: nothing closes the window.
      SpinFor(std::chrono::milliseconds(1200));
      EXPECT_FALSE(terminated);
      EXPECT_TRUE(OpenerCalls().empty());
      // Too small to count: reported, nothing stored, and the driven window
      // keeps its buttons hidden.
      EXPECT_FALSE(Form1->ButtonDownload1->Visible);
      EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"The server sent only " + std::to_string(row.bytes) +
                                                            " bytes; no archive was stored."});
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    if (row.finished) {
      EXPECT_TRUE(dialogs->Texts().empty());  // "autolaunch": no box
      EXPECT_EQ(ReadBytes(target).size(), row.bytes);
    }
    delete Form1;
    Form1 = nullptr;
  }
}

TEST_F(DrivenDownloadTest, FailuresAreReportedNeverOpened) {
  const std::string longName(300, 'n');
  struct Row {
    std::string name;
    ServerScript answer;
    std::string target;
    std::string message;  // what the error box says; empty: contains the given parts
    std::vector<std::string> contains;
  };
  const std::vector<Row> rows{
      {"error page of 12000 bytes",
       ServerScript::WithLength(404, PatternBytes(12000)),
       "a.zip",
       "HTTP/1.1 404 Not Found.",
       {}},
      {"redirect",
       ServerScript::WithLength(302, "moved", {{"Location", "/b.zip"}}),
       "a.zip",
       "HTTP/1.1 302 Found.",
       {}},
      {"cut short",
       ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(5000)).Close(),
       "a.zip",
       "",
       {"5000", "20000"}},
      {"device", ServerScript::WithLength(200, PatternBytes(20000)), "/dev/full", "", {"Cannot create file", "device"}},
      {"missing folder",
       ServerScript::WithLength(200, PatternBytes(20000)),
       "missing/a.zip",
       "",
       {"Cannot create file"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialogs->shown.clear();
    server.On("/a.zip", row.answer);
    std::filesystem::remove(Target("a.zip"));
    StartDriven("/a.zip", row.target);
    ASSERT_TRUE(WaitForIdle());
    // Longer than the end actions' interval of one second: nothing closes the window.
    SpinFor(std::chrono::milliseconds(1200));
    EXPECT_FALSE(terminated);
    EXPECT_TRUE(OpenerCalls().empty());
    const auto texts = dialogs->Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, ScriptedDialogs::Shown::Error);
    if (!row.message.empty()) {
      EXPECT_EQ(texts[0], row.message);
    }
    for (const std::string& part : row.contains) EXPECT_NE(texts[0].find(part), std::string::npos) << texts[0];
    // Nothing of a failed download reaches the target's name.
    EXPECT_FALSE(std::filesystem::exists(Target("a.zip")));
    // The window stays as the failed transfer left it: the keys still work.
    EXPECT_FALSE(Form1->DownloadBusy());
    delete Form1;
    Form1 = nullptr;
  }
}

// A parameter that is not valid UTF-8 would go out altered; it is refused
// with its own message before anything is sent.
TEST_F(DrivenDownloadTest, TextsThatAreNotUtf8AreRefusedBeforeAnyRequest) {
  server.On("/dw001.php", ServerScript::WithLength(200, "thanks"));
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  struct Row {
    std::vector<std::string> parameters;
    std::string message;
  };
  const std::vector<Row> rows{
      {{server.Url("/a\xff.zip"), "a.zip"}, "The download address is not valid UTF-8."},
      {{server.Url("/a.zip"), "a.zip", "", "C\xfe"}, "The download code is not valid UTF-8."},
      {{server.Url("/a.zip"), "a.zip", "", "C", "mac\xc3"}, "The platform text is not valid UTF-8."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    dialogs->shown.clear();
    StartWindow(row.parameters);
    ASSERT_TRUE(Spin("the start has been refused and the window is idle", [] { return !Form1->Timer1->Enabled && !Form1->DownloadBusy(); }));
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{row.message});
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(Target("a.zip")));
    delete Form1;
    Form1 = nullptr;
  }
}

TEST_F(DrivenDownloadTest, RefusedConnectionGoesToTheErrorReport) {
  StartWindow({"http://127.0.0.1:1/a.zip", "a.zip"});
  ASSERT_TRUE(WaitForIdle());
  ASSERT_EQ(dialogs->Texts().size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, ScriptedDialogs::Shown::Error);
  EXPECT_FALSE(terminated);
  EXPECT_EQ(ReadBytes(Target("a.zip")), "");
}

TEST_F(DrivenDownloadTest, NotificationFirstOnTheSameConnectionWithItsCookies) {
  server.On("/dw001.php", ServerScript::WithLength(200, "ok", {{"Set-Cookie", "seen=1; Path=/"}}));
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch", "CODE 1&x", "mac os"});
  ASSERT_TRUE(WaitForEnd());
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, "GET /dw001.php?tdwn=CODE%201%26x&tver=mac%20os HTTP/1.1");
  EXPECT_EQ(requests[0].Header("Host"), server.HostPort());
  EXPECT_EQ(requests[1].path, "/a.zip");
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(requests[1].Header("Cookie"), "seen=1");
  // The small notification answer finished nothing; the archive did.
  EXPECT_EQ(AwaitOpenerCalls().size(), 1u);
  EXPECT_EQ(ReadBytes(target), PatternBytes(20000));
}

TEST_F(DrivenDownloadTest, FailedNotificationStopsBeforeTheFile) {
  server.On("/dw001.php", ServerScript::WithLength(500, PatternBytes(12000)));
  const std::string target = StartDriven("/a.zip", "a.zip", {"", "C"});
  ASSERT_TRUE(WaitForIdle());
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"HTTP/1.1 500 Internal Server Error."});
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DrivenDownloadTest, OpenerGetsThePathWholeAsItsOneArgument) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  const std::string name = "my file 'q' \"d\" $HOME;x \xC3\xA9t\xC3\xA9.zip";
  const std::string target = StartDriven("/a.zip", name, {"autolaunch"});
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(AwaitOpenerCalls(), std::vector<std::vector<std::string>>{{target}});
  EXPECT_EQ(ReadBytes(target), PatternBytes(20000));
}

TEST_F(DrivenDownloadTest, OpenerNeverTakesThePathForAnOption) {
  struct Row {
    const char* tmp;  // nullptr: TMP unset, the test's TMPDIR holds the target
    std::string name;
    std::string argument;  // what the opener receives
  };
  const std::vector<Row> rows{
      {"", "--manual", "./--manual"},
      {"", "a.zip", "a.zip"},
      {nullptr, "-a.zip", Target("-a.zip")},
  };
  // A relative target lands in the current folder.
  const auto savedCwd = std::filesystem::current_path();
  std::filesystem::current_path(temp.Path());
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    terminated = false;
    opener.Forget();
    if (row.tmp != nullptr) {
      environment.Set("TMP", row.tmp);
    } else {
      environment.Unset("TMP");
    }
    StartDriven("/a.zip", row.name, {"autolaunch"});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(AwaitOpenerCalls(), std::vector<std::vector<std::string>>{{row.argument}});
    EXPECT_EQ(ReadBytes(temp / row.name), PatternBytes(20000));
    delete Form1;
    Form1 = nullptr;
  }
  std::filesystem::current_path(savedCwd);
}

TEST_F(DrivenDownloadTest, OpenerThatCannotStartIsNamedWithTheFileThenTheWindowCloses) {
  const std::string script = opener.Folder() + "/xdg-open";
  const std::vector<std::pair<std::function<void()>, std::string>> rows{
      {[&] { std::filesystem::permissions(script, std::filesystem::perms::owner_read); }, "Permission denied"},
      {[&] { std::filesystem::remove(script); }, "No such file or directory"},
  };
  // Only the test's own folder, so the system's opener is not found either.
  environment.Set("PATH", opener.Folder());
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  for (const auto& [breakOpener, reason] : rows) {
    SCOPED_TRACE(reason);
    breakOpener();
    terminated = false;
    dialogs->shown.clear();
    const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch"});
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(dialogs->Texts(),
              std::vector<std::string>{"Could not start xdg-open (" + reason + ") to open :\r\n" + target});
    EXPECT_EQ(ReadBytes(target), PatternBytes(20000));
    delete Form1;
    Form1 = nullptr;
  }
}

// A body without an announced length shows the busy bar; once the transfer
// has ended the bar stands still, already when the box is on screen: full
// when the download has finished, the share that arrived of an archive cut
// short, nothing of an error answer or of one too small to be the archive.
TEST_F(DrivenDownloadTest, BarStandsStillOnceTheTransferEnded) {
  struct Row {
    std::string name;
    ServerScript answer;
    float bar;
    bool box;  // the success or error box; the passive state shows none
    bool busy = true;  // no announced length: the busy bar showed meanwhile
  };
  const std::vector<Row> rows{
      {"chunked 50000, finished", ServerScript::Chunked(200, {PatternBytes(20000), PatternBytes(30000, 20000)}), 100,
       true},
      {"chunked 5000, too small", ServerScript::Chunked(200, {PatternBytes(5000)}), 0, true},
      {"cut short", ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(PatternBytes(5000)).Close(), 0,
       true},
      {"cut short after 5000 of 20000",
       ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(5000)).Close(), 25, true, false},
      {"error page until close", ServerScript::UntilClose(404, PatternBytes(12000)), 0, true},
      {"error page of 100 bytes", ServerScript::WithLength(404, PatternBytes(100)), 0, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    terminated = false;
    dialogs->shown.clear();
    server.On("/a.zip", row.answer);
    std::filesystem::remove(Target("a.zip"));
    bool wasBusy = false;
    StartDriven("/a.zip");
    auto original = Form1->IdHTTP1->OnWork;
    Form1->IdHTTP1->OnWork = [&, original](TObject* s, TWorkMode m, std::int64_t count) {
      original(s, m, count);
      wasBusy = wasBusy || Form1->ProgressBar1->Indeterminate;
    };
    std::vector<std::pair<bool, float>> barWhileShown;
    dialogs->whileShown = [&](const String&) {
      barWhileShown.emplace_back(Form1->ProgressBar1->Indeterminate, Form1->ProgressBar1->Value);
    };
    ASSERT_TRUE(Spin("the program ends or the window is idle", [&] { return terminated || !Form1->DownloadBusy(); }));
    EXPECT_EQ(wasBusy, row.busy);
    EXPECT_EQ(barWhileShown, (row.box ? std::vector<std::pair<bool, float>>{{false, row.bar}}
                                      : std::vector<std::pair<bool, float>>{}));
    EXPECT_FALSE(Form1->ProgressBar1->Indeterminate);
    EXPECT_EQ(Form1->ProgressBar1->Value, row.bar);
    EXPECT_EQ(static_cast<QProgressBar*>(Form1->ProgressBar1->Widget())->maximum(), 10000);
    delete Form1;
    Form1 = nullptr;
  }
}

// A notification answer large enough to count as an archive must finish
// nothing: the archive comes slowly after it, so a finish taken from the
// notification would open a file that is still arriving.
TEST_F(DrivenDownloadTest, LargeNotificationAnswerFinishesNothingBeforeTheArchiveIsWhole) {
  server.On("/dw001.php", ServerScript::WithLength(200, PatternBytes(12000)));
  server.On("/a.zip", ServerScript()
                          .Head(200, {{"Content-Length", "60000"}})
                          .Trickle(PatternBytes(60000), 3000, std::chrono::milliseconds(100)));
  const std::string target = StartDriven("/a.zip", "a.zip", {"", "CODE"});
  std::vector<std::int64_t> archiveBytesAtBox;
  dialogs->whileShown = [&](const String&) {
    archiveBytesAtBox.push_back(server.RequestCount() < 2 ? -1 : Form1->IdHTTP1->Response().BodyReceived);
  };
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{Downloaded(target)});
  EXPECT_EQ(archiveBytesAtBox, std::vector<std::int64_t>{60000});
  EXPECT_EQ(AwaitOpenerCalls(), std::vector<std::vector<std::string>>{{target}});
  EXPECT_EQ(ReadBytes(target), PatternBytes(60000));
}

}  // namespace

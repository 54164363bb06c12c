// Cancelling a download in each of its states, and how the program ends.
#include <QWidget>
#include <filesystem>

#include "DownloadFixture.h"

namespace {

using testsupport::PatternBytes;
using testsupport::ServerScript;

class CancelTest : public DownloadFixture {};

std::string Deleted(const std::string& target) { return "File Deleted :\r\n" + target; }

TEST_F(CancelTest, RunningTransferOfEachBodyKindIsBrokenOffAndDeleted) {
  struct Row {
    std::string name;
    ServerScript answer;
    std::vector<std::string> messages;  // before "File Deleted :"
  };
  const std::string first = PatternBytes(40000);
  const std::vector<Row> rows{
      {"with length",
       ServerScript().Head(200, {{"Content-Length", "1000000"}}).Body(first).Stall(),
       {"Download Aborted"}},
      {"until close", ServerScript().Head(200, {{"Connection", "close"}}).Body(first).Stall(), {"Download Aborted"}},
      {"chunked",
       ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(first).Stall(),
       {"Download Aborted", "Connection Closed Gracefully."}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    terminated = false;
    dialogs->shown.clear();
    ResetCancel();
    server.On("/a.zip", row.answer);
    const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch"});
    CancelAfter(1);
    std::int64_t storedAtWorkEnd = -1;
    auto end = Form1->IdHTTP1->OnWorkEnd;
    Form1->IdHTTP1->OnWorkEnd = [&storedAtWorkEnd, end](TObject* s, TWorkMode m) {
      storedAtWorkEnd = Form1->FileStream->Size();
      end(s, m);
    };
    ASSERT_TRUE(WaitForEnd());
    // Exactly the bytes the progress reported, and nothing after the cancel's block.
    ASSERT_GT(lastWorkCount, 0);
    EXPECT_EQ(storedAtWorkEnd, lastWorkCount);
    // What this cancel deleted: the file beside the target with what had arrived.
    std::vector<std::string> expected = row.messages;
    expected.push_back(Deleted(target + ".part"));
    EXPECT_EQ(dialogs->Texts(), expected);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(OpenerCalls().empty());
    delete Form1;
    Form1 = nullptr;
  }
}

TEST_F(CancelTest, ActsWhileTheServerSendsNothing) {
  server.On("/a.zip", ServerScript().Stall());
  const std::string target = StartDriven("/a.zip");
  // No byte will come: the cancel has to act from the client's idle hook.
  bool posted = false;
  auto idle = Form1->IdHTTP1->OnIdle;
  Form1->IdHTTP1->OnIdle = [this, &posted, idle] {
    if (!posted && server.RequestCount() == 1) {
      posted = true;
      QTimer::singleShot(100, [] { Form1->ButtonCancel->Click(); });
    }
    idle();
  };
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(testsupport::AwaitState("the server sees the client close the connection",
                                      [this] { return server.ClientClosed(1); }));
  // Not a byte arrived, so nothing was deleted and no box says so.
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Download Aborted"});
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(CancelTest, WhileTheDrivenStartIsPendingWithdrawsIt) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  temp.Write("a.zip", "the user's own file");
  const std::string target = StartDriven("/a.zip");
  Form1->ButtonCancel->Click();
  EXPECT_FALSE(Form1->Timer1->Enabled);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(server.RequestCount(), 0u);
  // No request was made and the file was never touched: it stays, and no
  // box tells the user it was deleted.
  EXPECT_EQ(ReadBytes(target), "the user's own file");
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Download Aborted"});
}

// The file beside the target went before the cancel (someone removed it):
// the cancel deleted nothing, and the user's own file at the target is not
// said to be gone.
TEST_F(CancelTest, NamesNoFileWhenTheFileBesideTheTargetIsAlreadyGone) {
  server.On("/a.zip", ServerScript().Head(200, {{"Content-Length", "100000"}}).Body(PatternBytes(40000)).Stall());
  temp.Write("a.zip", "the user's own file");
  const std::string target = StartDriven("/a.zip");
  auto work = Form1->IdHTTP1->OnWork;
  Form1->IdHTTP1->OnWork = [work, posted = false](TObject* s, TWorkMode m, std::int64_t count) mutable {
    if (!posted) {
      posted = true;
      std::filesystem::remove(Utf8(Form1->FileStream->FileName()));
      QTimer::singleShot(0, [] { Form1->ButtonCancel->Click(); });
    }
    work(s, m, count);
  };
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Download Aborted"});
  EXPECT_EQ(ReadBytes(target), "the user's own file");
}

TEST_F(CancelTest, WinsOverAFinishedDownloadBeforeTheTick) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch"});
  ASSERT_TRUE(Spin("the end actions are armed", []() -> bool { return Form1->TimerRunExe->Enabled; }));
  ASSERT_EQ(ReadBytes(target), PatternBytes(20000));
  Form1->ButtonCancel->Click();
  ASSERT_TRUE(WaitForEnd());
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(OpenerCalls().empty());
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"Download Aborted", Deleted(target)}));
}

TEST_F(CancelTest, ALinkAtTheTargetAndWhatItPointsToAreLeftAlone) {
  server.On("/a.zip", ServerScript().Head(200, {{"Content-Length", "100000"}}).Body(PatternBytes(40000)).Stall());
  const std::string real = temp.Write("real.zip", "the file the link points to");
  std::filesystem::create_symlink(real, Target("link.zip"));
  const std::string target = StartDriven("/a.zip", "link.zip");
  CancelAfter(1);
  ASSERT_TRUE(WaitForEnd());
  // This run put nothing in place, so its cancel deletes nothing.
  EXPECT_TRUE(std::filesystem::is_symlink(target));
  EXPECT_EQ(ReadBytes(real), "the file the link points to");
}

TEST_F(CancelTest, TimerTicksWaitForAnOpenBox) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  const std::string target = StartDriven("/a.zip");
  // The user keeps the success box open for two seconds, twice the end
  // actions' interval: nothing may end under it.
  dialogs->whileShown = [this](const String& text) {
    if (Utf8(text).rfind("File downloaded in :", 0) != 0) return;
    SpinFor(std::chrono::milliseconds(2000));
    EXPECT_FALSE(terminated);
    EXPECT_TRUE(OpenerCalls().empty());
  };
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(AwaitOpenerCalls().size(), 1u);
}

// Closing the window ends the process at once, wherever the close comes from.
class CloseTest : public DownloadFixture {};

TEST_F(CloseTest, InTheMiddleOfATransfer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  server.On("/a.zip", ServerScript()
                          .Head(200, {{"Content-Length", "100000"}})
                          .Trickle(PatternBytes(100000), 1000, std::chrono::milliseconds(20)));
  EXPECT_EXIT(
      {
        Application->OnTerminate = nullptr;
        StartDriven("/a.zip");
        static_cast<void>(Spin("the transfer begins", [] { return Form1->FileStream != nullptr; }));
        QTimer::singleShot(0, [] { Form1->Widget()->close(); });
        // The close ends the process while this waits; a process still here afterwards fails the test.
        static_cast<void>(Spin("the close ends the process", [] { return false; }));
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CloseTest, FromInsideABox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Application->OnTerminate = nullptr;
        StartWindow();
        dialogs->whileShown = [](const String&) { Form1->Close(); };
        Form1->ButtonCancel->Click();
        std::exit(3);
      },
      testing::ExitedWithCode(0), "");
}

// A cancel while the body comes without a pause ends it within one block:
// the work handler breaks the transfer off itself. The idle hook, which does
// the same while the server is silent, is kept out of the way (its slice is
// longer than the test), so a work handler that left the cancel to it would
// let the whole body run on.
TEST_F(CancelTest, DuringABodyWithoutPausesEndsItWithinOneBlock) {
  constexpr std::int64_t kBlock = 32768;
  constexpr std::uint64_t kBody = 8u << 20;
  server.On("/a.zip", ServerScript().Head(200, {{"Content-Length", std::to_string(kBody)}}).Pattern(kBody));
  const std::string target = StartDriven("/a.zip");
  Form1->IdHTTP1->IdleSlice = std::chrono::hours(1);
  std::int64_t atCancel = -1;
  std::int64_t last = 0;
  auto work = Form1->IdHTTP1->OnWork;
  Form1->IdHTTP1->OnWork = [&atCancel, &last, work](TObject* s, TWorkMode m, std::int64_t count) {
    last = count;
    if (atCancel < 0 && count >= 3 * kBlock) {
      atCancel = count;
      QTimer::singleShot(0, [] { Form1->ButtonCancel->Click(); });
    }
    work(s, m, count);
  };
  ASSERT_TRUE(WaitForEnd());
  ASSERT_GT(atCancel, 0);
  EXPECT_LE(last - atCancel, kBlock) << "the body ran on after the cancel";
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"Download Aborted", Deleted(target + ".part")}));
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace

// The built program on a real X server (Xvfb through Qt's xcb platform),
// driven the way a user does: the window is found by its title, keys are
// typed and boxes answered with xdotool.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "FakeOpener.h"
#include "ProgramRun.h"
#include "ScriptedHttpServer.h"
#include "TempFolder.h"
#include "AwaitState.h"
#include "XvfbServer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AwaitState;
using testsupport::PatternBytes;
using testsupport::ServerScript;

constexpr char kTitle[] = "^Tunavel-Update Downloader$";

class XDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingXTools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    chmod(runtime_.Path().c_str(), 0700);
    x_ = std::make_unique<XvfbServer>(x11_.Path());
    ASSERT_EQ(x_->Failure(), "");
  }

  // The program on the X server, downloading from the scripted server.
  std::unique_ptr<RunningProgram> Start(const std::vector<std::string>& parameters,
                                        const std::string& openerFolder = {}) {
    std::vector<std::string> arguments{ProgramPath()};
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    EnvironmentChanges environment = x_->ClientEnvironment();
    environment.insert({{"QT_QPA_PLATFORM", "xcb"},
                        {"XDG_RUNTIME_DIR", runtime_.Path()},
                        {"HOME", temp_.Path()},
                        {"TMPDIR", temp_.Path()},
                        {"TMP", std::nullopt},
                        {"TEMP", std::nullopt},
                        {"TUNAVEL_DOWNLOAD_SERVER", server_.HostPort()},
                        {"PATH", (openerFolder.empty() ? opener_.Folder() : openerFolder) + ":/usr/bin:/bin"}});
    return std::make_unique<RunningProgram>(arguments, environment);
  }

  // The program's visible windows: the main window and any box, which bear the same title.
  std::vector<std::string> Windows() const { return XdoTool(*x_, {"search", "--onlyvisible", "--name", kTitle}); }

  // Waits until the main window is on the display; its id, or empty text
  // (with a failure that says so) when it did not come.
  std::string WaitForWindow(RunningProgram& program) {
    std::string found;
    // Each look starts xdotool: a slower pace than the usual leaves the machine to the program.
    const testing::AssertionResult shown = AwaitState(
        "the main window is on the display (or the program ends)",
        [&] {
          if (program.Ended()) return true;
          const auto windows = Windows();
          if (windows.size() == 1) found = windows[0];
          return !found.empty();
        },
        testsupport::StateDeadline, {}, 100ms);
    if (!shown) ADD_FAILURE() << shown.message();
    return found;
  }

  TempFolder temp_;
  TempFolder runtime_;
  TempFolder x11_;
  testsupport::FakeOpener opener_{temp_ / "bin"};
  testsupport::ScriptedHttpServer server_;
  std::unique_ptr<XvfbServer> x_;
};

// Cancelling with the key "0" while the body is on its way: every box is
// answered, the file that was begun is deleted, and the program ends.
TEST_F(XDisplayTest, KeyZeroCancelsTheBoxesAreAnsweredAndTheProgramEnds) {
  server_.On("/a.zip", ServerScript().Head(200, {{"Content-Length", "100000"}}).Body(PatternBytes(20000)).Stall());
  auto program = Start({server_.Url("/a.zip"), "a.zip"});
  const std::string window = WaitForWindow(*program);
  // A program without a window is of no further use: what it said is all there is to learn.
  ASSERT_FALSE(window.empty()) << program->Finish(1s).standardError;
  ASSERT_TRUE(AwaitState("the program asks for the archive", [&] { return server_.RequestCount() == 1; }));
  ASSERT_TRUE(AwaitState("the first bytes of the body are on their way",
                         [&] { return server_.BytesSent(1) > 20000; }));

  XdoTool(*x_, {"windowfocus", "--sync", window});
  XdoTool(*x_, {"key", "0"});
  int answered = 0;
  EXPECT_TRUE(AwaitState(
      "the program ends once its boxes are answered",
      [&] {
        if (program->Ended()) return true;
        for (const std::string& box : Windows()) {
          if (box == window) continue;
          XdoTool(*x_, {"windowfocus", "--sync", box});
          XdoTool(*x_, {"key", "Return"});
          ++answered;
        }
        return false;
      },
      testsupport::StateDeadline, {}, 200ms));
  const ProgramResult result = program->Finish(testsupport::StateDeadline);
  EXPECT_EQ(result.exitStatus, 0) << result.failure << result.standardError;
  // "Download Aborted", then "File Deleted :" (and the broken transfer's error between them).
  EXPECT_GE(answered, 2);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "a.zip"));
  for (const auto& entry : std::filesystem::directory_iterator(temp_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find("a.zip"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(opener_.Calls().empty());
}

// Parameters that read like the toolkit's own options belong to the program:
// the window comes up on the display that the environment names, and the
// texts reach the notification and the file name as given.
TEST_F(XDisplayTest, ToolkitOptionsAsParametersReachTheProgram) {
  server_.On("/dw001.php", ServerScript::WithLength(200, "thanks"));
  server_.On("/a.zip",
             ServerScript().Head(200, {{"Content-Length", "60000"}}).Trickle(PatternBytes(60000), 3000, 100ms));
  auto program = Start({server_.Url("/a.zip"), "-platform", "autolaunch", "-display", "nosuchdisplay:9"});
  const std::string window = WaitForWindow(*program);
  const ProgramResult result = program->Finish(testsupport::StateDeadline);
  EXPECT_FALSE(window.empty()) << "no window on the X server";
  EXPECT_EQ(result.exitStatus, 0) << result.failure << result.standardError;
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/dw001.php");
  EXPECT_EQ(requests[0].target.substr(0, requests[0].target.find("&tver=")), "/dw001.php?tdwn=-display");
  EXPECT_NE(requests[0].target.find("nosuchdisplay"), std::string::npos) << requests[0].target;
  const std::string target = temp_ / "-platform";
  EXPECT_EQ(ReadBytes(target), PatternBytes(60000));
  EXPECT_EQ(opener_.AwaitCalls(), std::vector<std::vector<std::string>>{{target}});
}

// An opener that takes its time, as xdg-open does outside a desktop, where
// it runs the archive manager until the user closes it: the program hands
// the archive over and ends without waiting, and the opener goes on.
TEST_F(XDisplayTest, TheProgramEndsWhileItsOpenerStillRuns) {
  const std::string folder = temp_ / "slow-opener";
  std::filesystem::create_directories(folder);
  const std::string started = folder + "/started";
  const std::string record = folder + "/record";
  {
    std::ofstream script(folder + "/xdg-open");
    script << "#!/bin/sh\n"
           << "trap 'echo ended by a signal >> \"" << record << "\"; kill $child; exit 1' TERM HUP INT QUIT\n"
           << "sleep 120 & child=$!\n"
           << "echo $$ > \"" << started << ".new\" && mv \"" << started << ".new\" \"" << started << "\"\n"
           << "wait $child\n"
           << "echo finished >> \"" << record << "\"\n";
  }
  std::filesystem::permissions(folder + "/xdg-open", std::filesystem::perms::owner_all);
  server_.On("/a.zip", ServerScript::WithLength(200, PatternBytes(30000)));

  auto program = Start({server_.Url("/a.zip"), "a.zip", "autolaunch"}, folder);
  ASSERT_TRUE(testsupport::AwaitState("the opener to start", [&] { return std::filesystem::exists(started); }))
      << program->Finish(1s).standardError;
  // The opener runs for two minutes; a program that waited for it would still
  // be there long after this bound.
  ASSERT_TRUE(testsupport::AwaitState("the program to end while its opener runs", [&] { return program->Ended(); }));
  const ProgramResult result = program->Finish(1s);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  const pid_t opener = std::stoi(ReadBytes(started));
  // Still running, and nothing of the program's end reached it.
  EXPECT_EQ(kill(opener, 0), 0);
  EXPECT_EQ(ReadBytes(record), "");
  kill(opener, SIGTERM);
  EXPECT_TRUE(testsupport::AwaitState("the opener to note the test's own signal",
                                      [&] { return ReadBytes(record) == "ended by a signal\n"; }));
  EXPECT_EQ(ReadBytes(temp_ / "a.zip"), PatternBytes(30000));
}

}  // namespace

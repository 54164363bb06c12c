// The program as a process, ended in the middle of a transfer by a signal or
// by closing its window, and two runs on one target name: the target is
// either what it was or a whole archive, and nothing is left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TUNAVEL_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeOpener.h"
#include "ProgramRun.h"
#include "ScopedEnvironment.h"
#include "ScriptedHttpServer.h"
#include "TempFolder.h"
#include "AwaitState.h"
#include "XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::PatternBytes;
using testsupport::ServerScript;

using testsupport::AwaitState;

// The program started with its own folders: TMPDIR (where NAME goes) holds
// nothing but the targets, the opener copies what it is handed.
class Runs : public testing::Test {
 protected:
  void SetUp() override { chmod(runtime.Path().c_str(), 0700); }
  // A failed assertion must not leave a held-back body waiting for the server's end.
  void TearDown() override { GoOn(); }
  // Starts the program with these parameters, through the launcher (a tool
  // that sets something up and then runs the program in its own place) when
  // one is given; the test names the run by its process id.
  pid_t Start(const std::vector<std::string>& parameters, const std::map<std::string, std::string>& more = {},
              const std::vector<std::string>& launcher = {}) {
    EnvironmentChanges environment{{"QT_QPA_PLATFORM", "offscreen"},
                                   {"XDG_RUNTIME_DIR", runtime.Path()},
                                   {"TMPDIR", targets.Path()},
                                   {"HOME", tools.Path()},
                                   {"PATH", opener.Folder() + ":/usr/bin:/bin"},
                                   {"TMP", std::nullopt},
                                   {"TEMP", std::nullopt},
                                   {"DISPLAY", std::nullopt}};
    for (const auto& [name, value] : more) environment[name] = value;
    std::vector<std::string> arguments = launcher;
    arguments.push_back(ProgramPath());
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    started_.push_back(std::make_unique<RunningProgram>(arguments, environment));
    return started_.back()->Pid();
  }

  bool Ended(pid_t pid) { return Run(pid).Ended(); }
  // The raw wait status, or -1 (with a failure that says so) when the process did not end in time.
  int WaitForExit(pid_t pid) {
    RunningProgram& program = Run(pid);
    const testing::AssertionResult ended =
        AwaitState("run " + std::to_string(pid) + " ends", [&] { return program.Ended(); });
    if (!ended) {
      ADD_FAILURE() << ended.message();
      return -1;
    }
    return program.WaitStatus();
  }

  std::vector<std::string> TargetFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(targets.Path())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool DownloadInProgress() const {
    for (const auto& name : TargetFolder()) {
      if (name.find(".part") != std::string::npos) return true;
    }
    return false;
  }
  // The files handed to the opener, once `count` calls are on record: the
  // program does not wait for its opener.
  std::vector<std::string> Opened(std::size_t count) const {
    opener.AwaitCalls(count);
    return opener.Copies();
  }
  std::size_t DownloadsBeside() const {
    std::size_t count = 0;
    for (const auto& name : TargetFolder()) count += name.find(".part") != std::string::npos ? 1 : 0;
    return count;
  }

  // The archive of the run that is to finish last: its first piece comes at
  // once, the rest only once the test lets it go on, so the other run does
  // what it does while this one is still in the middle of its body.
  ServerScript HeldBack() {
    return ServerScript()
        .Head(200, {{"Content-Length", std::to_string(kHeldBackSize)}})
        .Body(PatternBytes(30000))
        .Call([this] {
          static_cast<void>(AwaitState("the test lets the held-back body go on", [this] { return goOn_.load(); }));
        })
        .Body(PatternBytes(kHeldBackSize - 30000, 30000));
  }
  // Lets the held-back body go on; the test does so on every way out.
  void GoOn() { goOn_ = true; }
  // The next held-back body waits again.
  void HoldBack() { goOn_ = false; }
  static constexpr std::size_t kHeldBackSize = 300000;

  TempFolder targets;
  TempFolder tools;
  testsupport::FakeOpener opener{tools.Path(), true};
  TempFolder runtime;
  testsupport::ScriptedHttpServer server;

 private:
  RunningProgram& Run(pid_t pid) {
    for (const auto& program : started_) {
      if (program->Pid() == pid) return *program;
    }
    throw std::logic_error("no such run");
  }

  // Killed at the end if still running.
  std::vector<std::unique_ptr<RunningProgram>> started_;
  std::atomic<bool> goOn_{false};
};

const std::string kEarlier = "the user's earlier file\n";

ServerScript Endless() {
  return ServerScript().Head(200, {{"Content-Length", "10000000"}}).Body(PatternBytes(40000)).Stall();
}

// The core limit of this process for as long as the object lives: the runs it
// starts inherit it.
class CoreLimit {
 public:
  explicit CoreLimit(rlim_t bytes) {
    getrlimit(RLIMIT_CORE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_CORE, &limit);
  }
  ~CoreLimit() { setrlimit(RLIMIT_CORE, &saved_); }
  CoreLimit(const CoreLimit&) = delete;
  CoreLimit& operator=(const CoreLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(Runs, ASignalDuringATransferLeavesNothingAndEndsAsTheSignalDoes) {
  server.On("/a.zip", Endless());
  // SIGQUIT and SIGXCPU end with a core dump, which would land in the test's folder.
  const CoreLimit noCore(0);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(strsignal(signal));
    targets.Write("a.zip", kEarlier);
    const std::size_t before = server.RequestCount();
    const pid_t pid = Start({server.Url("/a.zip"), "a.zip"});
    ASSERT_TRUE(AwaitState("the transfer begins",
                           [&] { return server.RequestCount() > before && DownloadInProgress(); }));
    kill(pid, signal);
    const int status = WaitForExit(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
    EXPECT_EQ(ReadBytes(targets / "a.zip"), kEarlier);
  }
}

TEST_F(Runs, TwoRunsOnOneNameHandOverOnlyWholeArchives) {
  // The slow one finishes; the other fails or is stopped while the slow one still runs.
  server.On("/slow.zip", HeldBack());
  server.On("/gone.zip", ServerScript::PatternBody(404, 12000));
  server.On("/endless.zip", Endless());
  struct Other {
    std::string path;
    std::string reached;  // what the other run has come to when it is ended from outside
    std::function<bool(int connection)> holds;
  };
  const Other others[] = {
      {"/gone.zip", "the failing run has thrown its download away (its error is on screen)",
       [this](int) { return DownloadsBeside() == 1; }},
      {"/endless.zip", "the stopped run's body is on its way", [this](int connection) {
         return server.BytesSent(connection) > 40000 && DownloadsBeside() == 2;
       }},
  };
  for (const Other& other : others) {
    SCOPED_TRACE(other.path);
    opener.Forget();
    HoldBack();
    targets.Write("a.zip", kEarlier);
    const std::size_t before = server.RequestCount();
    const pid_t slow = Start({server.Url("/slow.zip"), "a.zip", "autolaunch"});
    ASSERT_TRUE(AwaitState("the slow run asks for its archive", [&] { return server.RequestCount() > before; }));
    const pid_t failing = Start({server.Url(other.path), "a.zip", "autolaunch"});
    ASSERT_TRUE(AwaitState("the other run asks for its archive", [&] { return server.RequestCount() > before + 1; }));
    const int connection = server.Requests().at(before + 1).connection;
    ASSERT_TRUE(AwaitState(other.reached, [&] { return other.holds(connection); }));
    kill(failing, SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(WaitForExit(failing)));
    GoOn();
    const int status = WaitForExit(slow);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> opened = Opened(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0] == PatternBytes(kHeldBackSize)) << opened[0].size() << " bytes";
    EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
    EXPECT_TRUE(ReadBytes(targets / "a.zip") == PatternBytes(kHeldBackSize));
  }
}

TEST_F(Runs, TwoRunsThatBothFinishEachHandOverAWholeArchive) {
  // The same archive, once held back in the middle and once at full speed:
  // the fast one finishes while the slow one is still receiving.
  server.On("/slow.zip", HeldBack());
  server.On("/fast.zip", ServerScript::WithLength(200, PatternBytes(kHeldBackSize)));
  const pid_t slow = Start({server.Url("/slow.zip"), "a.zip", "autolaunch"});
  ASSERT_TRUE(AwaitState("the slow run asks for its archive", [&] { return server.RequestCount() == 1; }));
  const pid_t fast = Start({server.Url("/fast.zip"), "a.zip", "autolaunch"});
  const int fastStatus = WaitForExit(fast);
  GoOn();
  const int slowStatus = WaitForExit(slow);
  for (int status : {fastStatus, slowStatus}) {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const std::vector<std::string> opened = Opened(2);
  EXPECT_EQ(opened.size(), 2u);
  for (const std::string& copy : opened) EXPECT_TRUE(copy == PatternBytes(kHeldBackSize)) << copy.size() << " bytes";
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
  EXPECT_TRUE(ReadBytes(targets / "a.zip") == PatternBytes(kHeldBackSize));
}

// A run killed outright cleans nothing up; the next run on the name finds
// the file's lock free, takes the file back and leaves nothing beside the target.
TEST_F(Runs, AFileLeftByAKilledRunIsTakenBackByTheNextRun) {
  server.On("/endless.zip", Endless());
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(300000)));
  const pid_t killed = Start({server.Url("/endless.zip"), "a.zip"});
  ASSERT_TRUE(AwaitState("the transfer begins", [&] { return DownloadInProgress(); }));
  kill(killed, SIGKILL);
  const int status = WaitForExit(killed);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_EQ(TargetFolder(), std::vector<std::string>{"a.zip.part"});

  const int nextStatus = WaitForExit(Start({server.Url("/a.zip"), "a.zip", "autolaunch"}));
  ASSERT_TRUE(WIFEXITED(nextStatus)) << "status " << nextStatus;
  EXPECT_EQ(WEXITSTATUS(nextStatus), 0);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
  EXPECT_TRUE(ReadBytes(targets / "a.zip") == PatternBytes(300000));
  EXPECT_EQ(Opened(1).size(), 1u);
}

// Whether anyone holds the file's lock.
bool Locked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (fd >= 0) close(fd);
  return held;
}

// The file's lock held by another process until the object goes: flock(1)
// from util-linux where it is installed, else a child of the test.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path) {
    try {
      tool_ = std::make_unique<RunningProgram>(
          std::vector<std::string>{"flock", "--no-fork", "--nonblock", path, "sleep", "infinity"},
          EnvironmentChanges{});
    } catch (const std::runtime_error&) {
      int release[2];
      if (pipe(release) != 0) throw;
      child_ = fork();
      if (child_ == 0) {
        close(release[1]);
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
          char byte;
          while (read(release[0], &byte, 1) != 0) {
          }
        }
        _exit(0);
      }
      close(release[0]);
      release_ = release[1];
    }
  }
  ~ForeignLock() {
    if (child_ > 0) {
      close(release_);
      waitpid(child_, nullptr, 0);
    }
  }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

 private:
  std::unique_ptr<RunningProgram> tool_;  // killed when it goes
  pid_t child_ = -1;
  int release_ = -1;
};

// A partial file whose lock another run holds is that run's: it is left byte
// for byte, and this run downloads under the next name.
TEST_F(Runs, APartialFileLockedByAnotherProcessIsLeftAlone) {
  const std::string held = targets.Write("a.zip.part", "another run's bytes");
  const ForeignLock lock(held);
  ASSERT_TRUE(AwaitState("the other process takes the lock", [&] { return Locked(held); }));
  server.On("/a.zip",
            ServerScript().Head(200, {{"Content-Length", "300000"}}).Trickle(PatternBytes(300000), 30000, 50ms));
  const pid_t pid = Start({server.Url("/a.zip"), "a.zip", "autolaunch"});
  ASSERT_TRUE(AwaitState("a download under the next name", [&] { return fs::exists(targets / "a.zip.2.part"); }));
  const int status = WaitForExit(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TargetFolder(), (std::vector<std::string>{"a.zip", "a.zip.part"}));
  EXPECT_TRUE(ReadBytes(targets / "a.zip") == PatternBytes(300000));
  EXPECT_EQ(ReadBytes(held), "another run's bytes");
}

// Beyond the file-size limit (ulimit -f) a write fails like one to a full
// disk: the run shows its error box and keeps running, rather than dying of
// SIGXFSZ, and nothing is left beside the target.
TEST_F(Runs, AnArchiveBeyondTheFileSizeLimitIsAFailedWrite) {
  targets.Write("a.zip", kEarlier);
  server.On("/a.zip", ServerScript().Head(200, {{"Content-Length", "10000000"}}).Body(PatternBytes(600000)).Stall());
  const pid_t pid = Start({server.Url("/a.zip"), "a.zip"}, {}, {"prlimit", "--fsize=100000"});
  ASSERT_TRUE(AwaitState("the run asks for the archive", [&] { return server.RequestCount() >= 1; }));
  // The first piece of 256 KiB does not fit: the transfer is broken off.
  ASSERT_TRUE(AwaitState("the transfer is broken off",
                         [&] { return server.ClientClosed(server.Requests()[0].connection); }));
  // Killed by SIGXFSZ, the run could not have removed its file.
  ASSERT_TRUE(AwaitState("the file beside the target goes", [&] { return !DownloadInProgress() || Ended(pid); }));
  ASSERT_FALSE(Ended(pid)) << "the run ended, status " << WaitForExit(pid);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(ReadBytes(targets / "a.zip"), kEarlier);
  EXPECT_TRUE(opener.Calls().empty());
  // Still at its box: it ends as a running program does.
  kill(pid, SIGTERM);
  const int status = WaitForExit(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// Started with SIGHUP ignored (nohup), the run keeps it ignored: a hang-up
// during the download changes nothing, and the archive arrives whole.
TEST_F(Runs, ARunStartedWithHangUpIgnoredSurvivesAHangUp) {
  server.On("/slow.zip",
            ServerScript().Head(200, {{"Content-Length", "300000"}}).Trickle(PatternBytes(300000), 30000, 100ms));
  const pid_t pid = Start({server.Url("/slow.zip"), "a.zip", "autolaunch"}, {}, {"nohup"});
  ASSERT_TRUE(AwaitState("the run asks for the archive", [&] { return server.RequestCount() >= 1; }));
  ASSERT_TRUE(DownloadInProgress());
  kill(pid, SIGHUP);
  const int status = WaitForExit(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
  EXPECT_TRUE(ReadBytes(targets / "a.zip") == PatternBytes(300000));
  EXPECT_EQ(Opened(1).size(), 1u);
}

#ifdef TUNAVEL_TEST_X11

// The test's own X server, and this process made one of its clients.
class VirtualDisplay {
 public:
  VirtualDisplay() : server_(folder_.Path()) {
    if (!Failure().empty()) return;
    for (const auto& [name, value] : server_.ClientEnvironment()) environment_.Set(name, *value);
  }
  // Empty when the display can be used; otherwise why not.
  std::string Failure() const {
    const std::string missing = MissingXTools();
    return missing.empty() ? server_.Failure() : missing;
  }
  std::string Name() const { return server_.DisplayName(); }

 private:
  TempFolder folder_;
  XvfbServer server_;
  ScopedEnvironment environment_;
};

// The process's top-level windows on screen (the main window, open boxes).
std::vector<Window> WindowsOf(Display* x, pid_t pid) {
  std::vector<Window> found;
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
        Success) {
      continue;
    }
    if (data != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid) {
      found.push_back(children[i]);
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Asks the process's window to close, as a window manager does when the user
// clicks its close button; false when it has no window on screen yet.
bool CloseWindowOf(const std::string& display, pid_t pid) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const std::vector<Window> windows = WindowsOf(x, pid);
  if (windows.size() == 1) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windows[0];
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, windows[0], False, NoEventMask, &event);
  }
  XFlush(x);
  XCloseDisplay(x);
  return windows.size() == 1;
}

// Types a key into the process's newest window, as the user at the keyboard
// would; false when it has no window on screen.
bool TypeInto(const std::string& display, pid_t pid, const std::string& key) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const std::vector<Window> windows = WindowsOf(x, pid);
  XCloseDisplay(x);
  if (windows.empty()) return false;
  const std::string command = "DISPLAY=" + display + " xdotool windowfocus --sync " + std::to_string(windows.back()) +
                              " key " + key + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST_F(Runs, ClosingTheWindowDuringATransferEndsAtOnceAndLeavesNothing) {
  VirtualDisplay display;
  if (!display.Failure().empty()) GTEST_SKIP() << display.Failure();
  server.On("/a.zip", Endless());
  targets.Write("a.zip", kEarlier);
  const pid_t pid = Start({server.Url("/a.zip"), "a.zip"}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.Name()}});
  ASSERT_TRUE(AwaitState("the transfer begins", [&] { return DownloadInProgress(); }));
  ASSERT_TRUE(AwaitState("the window is on the display and asked to close",
                         [&] { return CloseWindowOf(display.Name(), pid); }));
  const int status = WaitForExit(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
  EXPECT_EQ(ReadBytes(targets / "a.zip"), kEarlier);
}

TEST_F(Runs, TwoRunsOnOneNameTheOtherCancelledByItsUser) {
  VirtualDisplay display;
  if (!display.Failure().empty()) GTEST_SKIP() << display.Failure();
  server.On("/slow.zip", HeldBack());
  server.On("/endless.zip", Endless());
  targets.Write("a.zip", kEarlier);
  const pid_t slow = Start({server.Url("/slow.zip"), "a.zip", "autolaunch"});
  ASSERT_TRUE(AwaitState("the slow run asks for its archive", [&] { return server.RequestCount() == 1; }));
  const pid_t cancelled =
      Start({server.Url("/endless.zip"), "a.zip"}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.Name()}});
  ASSERT_TRUE(AwaitState("the second transfer begins", [&] { return fs::exists(targets / "a.zip.2.part"); }));
  ASSERT_TRUE(AwaitState("the second run's window is on the display and takes the key 0",
                         [&] { return TypeInto(display.Name(), cancelled, "0"); }));
  // "Download Aborted", then "File Deleted :": each box is dismissed with Return.
  ASSERT_TRUE(AwaitState("the cancelled run ends once its boxes are dismissed", [&] {
    TypeInto(display.Name(), cancelled, "Return");
    return Ended(cancelled);
  }));
  const int cancelledStatus = WaitForExit(cancelled);
  // Closed by its end actions, not killed.
  EXPECT_TRUE(WIFEXITED(cancelledStatus) && WEXITSTATUS(cancelledStatus) == 0) << "status " << cancelledStatus;
  GoOn();
  const int status = WaitForExit(slow);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  const std::vector<std::string> opened = Opened(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0] == PatternBytes(300000)) << opened[0].size() << " bytes";
  EXPECT_EQ(TargetFolder(), std::vector<std::string>{"a.zip"});
  EXPECT_TRUE(ReadBytes(targets / "a.zip") == PatternBytes(300000));
}

#endif

}  // namespace

// The program's signal set-up, each case in a child process of its own: the
// set-up changes what signals do to the whole process.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EndingSignals.h"
#include "Exceptions.h"
#include "TDownloadFile.h"
#include "TempFolder.h"
#include "TemporaryFiles.h"

namespace {

namespace fs = std::filesystem;

bool Empty(const TempFolder& folder) { return fs::is_empty(folder.Path()); }

// Whether the signal waits for the calling thread itself ("SigPnd"), not
// for the process as a whole ("ShdPnd").
bool ThreadHasPending(int signal) {
  std::ifstream status("/proc/thread-self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

// A child that sets the program's signal handling up as TApplication::Main
// does (after ignoring the signals its caller would have ignored), begins a
// download of `target` and then waits for the test: a byte on the pipe lets
// it finish the download and end normally.
class DownloadingChild {
 public:
  DownloadingChild(const std::string& target, const std::vector<int>& ignoredByTheCaller) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(go_) != 0) throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go_[1]);
      // The signals that dump core would leave a core file in the test's folder.
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      // As a caller that leaves every signal at its default, whatever the
      // test itself was started with (a shell without job control starts a
      // background job with SIGINT and SIGQUIT ignored), but for those given.
      for (int signal : rtl::EndingSignals()) ::signal(signal, SIG_DFL);
      for (int signal : ignoredByTheCaller) ::signal(signal, SIG_IGN);
      rtl::CleanUpOnSignals();
      try {
        TDownloadFile file(rtl::FromUtf8(target));
        file.WriteBuffer("partial", 7);
        (void)!write(ready[1], "r", 1);
        char go = 0;
        if (read(go_[0], &go, 1) != 1) _exit(3);
        file.Commit();
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    close(ready[1]);
    close(go_[0]);
    char byte = 0;
    started_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~DownloadingChild() {
    close(go_[1]);
    if (!reaped_) waitpid(pid_, nullptr, 0);
  }
  DownloadingChild(const DownloadingChild&) = delete;
  DownloadingChild& operator=(const DownloadingChild&) = delete;

  // The download file exists and is being written.
  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }
  void Finish() { (void)!write(go_[1], "g", 1); }
  int WaitStatus() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int go_[2] = {-1, -1};
  bool started_ = false;
  bool reaped_ = false;
};

// Every signal that would end the program without a word removes the file
// being written first and then ends it as the signal would have.
TEST(EndingSignals, EachRemovesTheDownloadAndEndsTheProgramAsTheSignalWould) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(strsignal(signal));
    TempFolder folder;
    DownloadingChild child(folder / "a.zip", {});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(fs::exists(folder / "a.zip.part"));
    kill(child.Pid(), signal);
    const int status = child.WaitStatus();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(Empty(folder));
  }
}

// The main thread holds the ending signals off while a download file gets
// its name and is registered; a signal sent meanwhile goes to another thread,
// which must pass it on rather than clean up at once: the file would be
// missed and left behind.
TEST(EndingSignals, ASignalAnotherThreadTakesWaitsForTheMainThread) {
  TempFolder folder;
  const std::string file = folder / "a.zip.part";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    rtl::CleanUpOnSignals();
    // A thread that lets every signal in, as the toolkit's threads do.
    std::thread([] {
      for (;;) pause();
    }).detach();
    const sigset_t ending = rtl::EndingSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    close(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    (void)!write(ready[1], "r", 1);
    // Until the signal has come back to this very thread: sigpending would
    // also show it while it still waits for the process as a whole. Had the
    // other thread cleaned up instead, the program would have ended here
    // with the file left.
    for (int i = 0; i < 30000 && !ThreadHasPending(SIGTERM); ++i) usleep(1000);
    rtl::RegisterTemporaryFile(file);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    _exit(4);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(Empty(folder));
}

// A signal ignored by whoever started the program (nohup) stays ignored: the
// download goes on and finishes.
TEST(EndingSignals, ASignalTheCallerIgnoredStaysIgnored) {
  TempFolder folder;
  DownloadingChild child(folder / "a.zip", {SIGHUP});
  ASSERT_TRUE(child.Started());
  // An ignored signal is dropped as it is sent: it has no effect once kill returns.
  kill(child.Pid(), SIGHUP);
  child.Finish();
  const int status = child.WaitStatus();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(folder / "a.zip"), "partial");
  EXPECT_FALSE(fs::exists(folder / "a.zip.part"));
}

// Under a file-size limit, the write that would go beyond it fails like a
// full disk, instead of SIGXFSZ ending the program; the set-up tells what it
// ignored so that a program started later gets its default back, and leaves
// alone what the caller ignored.
TEST(EndingSignals, AWriteBeyondTheFileSizeLimitFailsAndEndsNothing) {
  for (const bool ignoredByTheCaller : {false, true}) {
    SCOPED_TRACE(ignoredByTheCaller ? "SIGXFSZ ignored by the caller" : "SIGXFSZ at its default");
    TempFolder folder;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      if (ignoredByTheCaller) signal(SIGXFSZ, SIG_IGN);
      rtl::CleanUpOnSignals();
      const sigset_t ignored = rtl::SignalsIgnoredHere();
      std::string text = sigismember(&ignored, SIGXFSZ) ? "ignored here|" : "left alone|";
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 100000;
      setrlimit(RLIMIT_FSIZE, &limit);
      try {
        TDownloadFile file(rtl::FromUtf8(folder / "a.zip"));
        const std::string bytes(3 * TDownloadFile::WriteSize, 'x');
        file.WriteBuffer(bytes.data(), bytes.size());
        text += "written";
      } catch (const EWriteError& error) {
        text += rtl::ToUtf8(error.Message());
      }
      (void)!write(report[1], text.data(), text.size());
      _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "status");
    EXPECT_EQ(text, std::string(ignoredByTheCaller ? "left alone|" : "ignored here|") + strerror(EFBIG));
    EXPECT_TRUE(Empty(folder));
  }
}

}  // namespace

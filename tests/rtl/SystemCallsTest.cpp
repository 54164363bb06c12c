#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SystemCalls.h"
#include "TempFolder.h"
#include "AwaitState.h"

namespace {

TEST(SystemCalls, AFailureCarriesTheNumberAndThePath) {
  TempFolder folder;
  const std::string file = folder.Write("file", "bytes");
  const std::string missing = folder / "missing";
  struct stat info {};

  struct Case {
    const char* name;
    rtl::TSystemError error;
    int number;
    std::string path;
  };
  rtl::TFileHandle readOnly;
  ASSERT_FALSE(readOnly.Open(file, O_RDONLY));
  std::size_t written = 0;
  rtl::TFileHandle neverOpened;
  std::size_t count = 0;
  char byte = 0;
  const std::vector<Case> cases = {
      {"open of a missing file", rtl::TFileHandle().Open(missing, O_RDONLY), ENOENT, missing},
      {"exclusive open of an existing one", rtl::TFileHandle().Open(file, O_WRONLY | O_CREAT | O_EXCL, 0666), EEXIST,
       file},
      {"write to a file opened for reading", readOnly.Write("x", 1, written), EBADF, file},
      {"read of a handle never opened", neverOpened.Read(&byte, 1, count), EBADF, ""},
      {"stat of a missing file", rtl::FileStatus(missing, info), ENOENT, missing},
      {"lstat through a file", rtl::LinkStatus(file + "/x", info), ENOTDIR, file + "/x"},
      {"rename onto a missing folder", rtl::RenameFile(file, missing + "/file"), ENOENT, missing + "/file"},
      {"removal of a missing file", rtl::RemoveFile(missing), ENOENT, missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.error);
    EXPECT_EQ(c.error.Number, c.number);
    EXPECT_EQ(c.error.Path, c.path);
    EXPECT_EQ(c.error.Text(), rtl::FromUtf8(rtl::SystemErrorText(c.number)));
  }
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(readOnly.Close());
  EXPECT_FALSE(readOnly.IsOpen());
  EXPECT_FALSE(readOnly.Close());
}

void Ignore(int) {}

// A signal that lands while a call waits breaks the call off with EINTR
// (no SA_RESTART here); the caller must never see that.
TEST(SystemCalls, AnInterruptedReadIsTakenUpAgain) {
  TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  // Read and write ends open at once without waiting for each other.
  rtl::TFileHandle reader;
  ASSERT_FALSE(reader.Open(fifo, O_RDWR));
  const pthread_t waiting = pthread_self();
  std::thread interrupter([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(waiting, SIGUSR1);
    }
    rtl::TFileHandle writer;
    std::size_t written = 0;
    if (!writer.Open(fifo, O_WRONLY)) static_cast<void>(writer.Write("late", 4, written));
  });
  char buffer[8] = {};
  std::size_t count = 0;
  const rtl::TSystemError error = reader.Read(buffer, sizeof buffer, count);
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_FALSE(error) << error.Number;
  EXPECT_EQ(std::string(buffer, count), "late");
}

// What the thread is doing, as /proc tells it: 'S' while it sleeps in a
// call that a signal may break off, such as a write to a full pipe.
char ThreadState(pid_t thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto end = line.rfind(") ");
  return end == std::string::npos ? '?' : line[end + 2];
}

std::atomic<int> handled{0};
void Count(int) { handled.fetch_add(1); }

// A write that has taken nothing yet when the signal lands fails with EINTR;
// the file calls take it up again until the bytes are written. The signal
// comes only once the writer sleeps in write(2), and again once it sleeps
// there anew: without the retry it would have returned with the first.
TEST(SystemCalls, AnInterruptedWriteIsTakenUpAgain) {
  TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = Count;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  rtl::TFileHandle writer;
  ASSERT_FALSE(writer.Open(fifo, O_RDWR));
  // The test's own end of the same pipe, never waiting: it fills the pipe up
  // to the last byte, so the writer must wait for room.
  const int other = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  std::size_t filled = 0;
  const std::string block(65536, 'f');
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    for (ssize_t n; (n = write(other, block.data(), size)) > 0;) filled += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(errno, EAGAIN);

  const pid_t writing = static_cast<pid_t>(syscall(SYS_gettid));
  const pthread_t writingThread = pthread_self();
  std::atomic<bool> returned{false};
  std::string drained;
  std::string failure;
  std::thread interrupter([&] {
    for (int i = 1; i <= 3 && !returned; ++i) {
      if (const auto waiting = testsupport::AwaitState("the writer waits in write(2)",
                                                       [&] { return returned || ThreadState(writing) == 'S'; });
          !waiting) {
        failure = waiting.message();
        break;
      }
      if (returned) break;
      pthread_kill(writingThread, SIGUSR1);
      if (const auto caught = testsupport::AwaitState("the signal is handled", [&] { return handled == i; });
          !caught) {
        failure = caught.message();
        break;
      }
    }
    // Room for the writer.
    char buffer[65536];
    for (ssize_t n; (n = read(other, buffer, sizeof buffer)) > 0;) drained.append(buffer, static_cast<std::size_t>(n));
  });
  std::size_t written = 0;
  const rtl::TSystemError error = writer.Write("late", 4, written);
  returned = true;
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(handled, 3);
  EXPECT_FALSE(error) << error.Number;
  EXPECT_EQ(written, 4u);
  char buffer[65536];
  for (ssize_t n; (n = read(other, buffer, sizeof buffer)) > 0;) drained.append(buffer, static_cast<std::size_t>(n));
  close(other);
  EXPECT_EQ(drained.size(), filled + 4);
  EXPECT_EQ(drained.substr(filled), "late");
}

}  // namespace

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SystemCalls.h"
#include "TempFolder.h"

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

}  // namespace

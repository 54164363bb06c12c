#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EndingSignals.h"
#include "ScopedEnvironment.h"
#include "TProcess.h"
#include "TempFolder.h"
#include "AwaitState.h"

namespace {

using namespace std::chrono_literals;

// A stand-in program, first on PATH, that notes what it received: the number
// of arguments, then each one ended by a NUL, then its folder and a variable
// it inherited. The note appears in one step (written aside, then renamed),
// so a test that waits for it never reads half of it.
class TProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    savedCwd_ = std::filesystem::current_path();
    bin_ = folder_ / "bin dir; $x";
    std::filesystem::create_directory(bin_);
    record_ = folder_ / "record";
    Script("tunavel-fake",
           "{ printf '%s\\n' \"$#\"\n"
           "  for a in \"$@\"; do printf '%s' \"$a\"; printf '\\0'; done\n"
           "  printf '%s\\n%s\\n' \"$(pwd)\" \"$TUNAVEL_FAKE_MARK\"; } > '" +
               record_ + ".new' && mv '" + record_ + ".new' '" + record_ + "'\n");
    folder_.Write("bin dir; $x/tunavel-not-executable", "#!/bin/sh\nexit 0\n");

    const char* path = getenv("PATH");
    env_.Set("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
    env_.Set("TUNAVEL_FAKE_MARK", "inherited");
    std::filesystem::current_path(folder_.Path());
  }
  void TearDown() override { std::filesystem::current_path(savedCwd_); }

  void Script(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // Waits for the fake program's note and returns it.
  std::string Record() const {
    EXPECT_TRUE(testsupport::AwaitState("the started program's note", [&] { return std::filesystem::exists(record_); }));
    return ReadBytes(record_);
  }

  // What the fake program wrote for these arguments.
  std::string Expected(const std::vector<std::string>& arguments) const {
    std::string text = std::to_string(arguments.size()) + "\n";
    for (const auto& a : arguments) text += a + '\0';
    return text + folder_.Path() + "\ninherited\n";
  }

  TempFolder folder_;
  ScopedEnvironment env_;
  std::string bin_;
  std::string record_;
  std::filesystem::path savedCwd_;
};

TEST_F(TProcessTest, EachArgumentArrivesWholeAndByteExact) {
  const std::vector<std::string> cases = {
      "/tmp/with blanks/a b.zip",
      "it's \"quoted\"",
      "a;b && rm -rf x | cat > y",
      "$HOME `id` $(id) ${PATH}",
      "gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80 \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.zip",
      "*",
      "",
      "-n",
      "back\\slash\\",
      "line\nbreak\ttab",
      "  padded  ",
  };
  for (const auto& argument : cases) {
    SCOPED_TRACE(argument);
    std::filesystem::remove(record_);
    EXPECT_GT(TProcess::Start(u"tunavel-fake", {rtl::FromUtf8(argument)}), 0);
    EXPECT_EQ(Record(), Expected({argument}));
  }
}

TEST_F(TProcessTest, SeveralArgumentsAndAProgramPath) {
  const std::vector<std::string> arguments = {"one two", "", "three"};
  std::vector<String> texts;
  for (const auto& a : arguments) texts.push_back(rtl::FromUtf8(a));

  EXPECT_GT(TProcess::Start(u"tunavel-fake", texts), 0);
  EXPECT_EQ(Record(), Expected(arguments));

  std::filesystem::remove(record_);
  EXPECT_GT(TProcess::Start(rtl::FromUtf8(bin_ + "/tunavel-fake"), {}), 0);
  EXPECT_EQ(Record(), Expected({}));
}

// The caller goes on while the program runs, and once the program has ended
// nothing of it stays in the process table (no zombie): its end is collected
// without anyone waiting for it.
TEST_F(TProcessTest, ReturnsWhileTheProgramRunsAndLeavesNoZombie) {
  const std::string go = folder_ / "go";
  Script("tunavel-waiting", "while [ ! -e '" + go + "' ]; do sleep 0.01; done\nexec tunavel-fake \"$@\"\n");
  int reason = -7;
  const pid_t pid = TProcess::Start(u"tunavel-waiting", {u"a"}, &reason);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(reason, 0);
  // It waits for the file, which only comes below: it must still run.
  EXPECT_EQ(kill(pid, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(record_));

  std::ofstream(go).put('x');
  EXPECT_EQ(Record(), Expected({"a"}));
  // A zombie still answers kill(pid, 0); a collected process does not.
  EXPECT_TRUE(testsupport::AwaitState("the ended program to leave the process table",
                                      [&] { return kill(pid, 0) != 0 && errno == ESRCH; }));
}

// The program does not inherit what this process changed for itself: no
// signal blocked, and the default action for SIGPIPE, which network code
// ignores, and for SIGXFSZ, which the program's start ignores.
TEST_F(TProcessTest, TheProgramStartsWithTheStandardSignals) {
  Script("tunavel-signals", "grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + record_ + ".new' && mv '" + record_ +
                                ".new' '" + record_ + "'\n");
  rtl::CleanUpOnSignals();
  struct sigaction size {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &size), 0);
  ASSERT_EQ(size.sa_handler, SIG_IGN) << "the program's start ignores SIGXFSZ";
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousPipe {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previousPipe), 0);
  sigset_t blocked;
  sigset_t previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);
  const pid_t pid = TProcess::Start(u"tunavel-signals", {});
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGPIPE, &previousPipe, nullptr);
  ASSERT_GT(pid, 0);

  const std::string record = Record();
  EXPECT_NE(record.find("SigBlk:\t0000000000000000\n"), std::string::npos) << record;
  const auto at = record.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos) << record;
  const unsigned long long ignored = std::stoull(record.substr(at + 8, 16), nullptr, 16);
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(signal);
    EXPECT_EQ(ignored & (1ULL << (signal - 1)), 0u);
  }
}

TEST_F(TProcessTest, MinusOneAndTheReasonWhenNotStarted) {
  struct Case {
    String program;
    std::vector<String> arguments;
    int reason;
  };
  const std::vector<Case> cases = {
      {u"tunavel-no-such-program", {u"a"}, ENOENT},
      {rtl::FromUtf8(folder_ / "missing/tunavel-fake"), {u"a"}, ENOENT},
      {u"tunavel-not-executable", {u"a"}, EACCES},
      {rtl::FromUtf8(bin_ + "/tunavel-not-executable"), {u"a"}, EACCES},
      {u"", {u"a"}, ENOENT},
      {u"tunavel-fake", {String(u"a\0b", 3)}, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.program));
    int reason = -7;
    EXPECT_EQ(TProcess::Start(c.program, c.arguments, &reason), -1);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(TProcess::Start(c.program, c.arguments), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(record_));
}

}  // namespace

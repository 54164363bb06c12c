#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScopedEnvironment.h"
#include "TProcess.h"
#include "TempFolder.h"

namespace {

// A stand-in program, first on PATH, that notes what it received: the number
// of arguments, then each one ended by a NUL, then its folder and a variable
// it inherited.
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
               record_ +
               "'\n"
               "exit ${TUNAVEL_FAKE_EXIT:-0}\n");
    Script("tunavel-killed", "kill -TERM $$\n");
    folder_.Write("bin dir; $x/tunavel-not-executable", "#!/bin/sh\nexit 0\n");

    const char* path = getenv("PATH");
    env_.Set("PATH", bin_ + ":" + (path ? path : "/usr/bin:/bin"));
    env_.Set("TUNAVEL_FAKE_MARK", "inherited");
    env_.Unset("TUNAVEL_FAKE_EXIT");
    std::filesystem::current_path(folder_.Path());
  }
  void TearDown() override { std::filesystem::current_path(savedCwd_); }

  void Script(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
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
    EXPECT_EQ(TProcess::Execute(u"tunavel-fake", {rtl::FromUtf8(argument)}), 0);
    EXPECT_EQ(ReadBytes(record_), Expected({argument}));
  }
}

TEST_F(TProcessTest, SeveralArgumentsAndAProgramPath) {
  const std::vector<std::string> arguments = {"one two", "", "three"};
  std::vector<String> texts;
  for (const auto& a : arguments) texts.push_back(rtl::FromUtf8(a));

  EXPECT_EQ(TProcess::Execute(u"tunavel-fake", texts), 0);
  EXPECT_EQ(ReadBytes(record_), Expected(arguments));

  std::filesystem::remove(record_);
  EXPECT_EQ(TProcess::Execute(rtl::FromUtf8(bin_ + "/tunavel-fake"), {}), 0);
  EXPECT_EQ(ReadBytes(record_), Expected({}));
}

TEST_F(TProcessTest, ReturnsTheExitStatus) {
  for (const int status : {0, 1, 7, 255}) {
    SCOPED_TRACE(status);
    env_.Set("TUNAVEL_FAKE_EXIT", std::to_string(status));
    EXPECT_EQ(TProcess::Execute(u"tunavel-fake", {u"x"}), status);
  }
  // Killed by a signal: reported like a shell does, never as "not started".
  EXPECT_EQ(TProcess::Execute(u"tunavel-killed", {}), 128 + 15);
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
    EXPECT_EQ(TProcess::Execute(c.program, c.arguments, &reason), -1);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(TProcess::Execute(c.program, c.arguments), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(record_));

  // A program that starts and fails is no failed start.
  env_.Set("TUNAVEL_FAKE_EXIT", "3");
  int reason = -7;
  EXPECT_EQ(TProcess::Execute(u"tunavel-fake", {u"a"}, &reason), 3);
  EXPECT_EQ(reason, 0);
}

// With SIGCHLD ignored the system reaps the child itself and the wait finds
// nothing: the program did start, so that is never told as a failed start.
TEST_F(TProcessTest, AnEndThatCannotBeLearnedIsNoFailedStart) {
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  int reason = -7;
  const int status = TProcess::Execute(u"tunavel-fake", {u"a"}, &reason);
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(reason, 0);
  EXPECT_EQ(ReadBytes(record_), Expected({"a"}));
}

}  // namespace

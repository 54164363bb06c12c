// The program as a process: how it ends when the window cannot be built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "ProgramRun.h"
#include "ScriptedHttpServer.h"
#include "TempFolder.h"

namespace {

TEST(Startup, ControlCharacterInTheTargetEndsWithAReportAndStatus1) {
  TempFolder temp;
  TempFolder runtime;  // Qt's own runtime folder, so that it stays quiet
  chmod(runtime.Path().c_str(), 0700);
  for (const char* name : {"a\tb.zip", "line\nfeed.zip", "\x1f.zip"}) {
    SCOPED_TRACE(name);
    const ProgramResult result =
        RunProgram({ProgramPath(), "http://127.0.0.1:9/a.zip", name}, {{"QT_QPA_PLATFORM", "offscreen"},
                                                                       {"TMPDIR", temp.Path()},
                                                                       {"XDG_RUNTIME_DIR", runtime.Path()},
                                                                       {"TMP", std::nullopt},
                                                                       {"TEMP", std::nullopt}});
    EXPECT_EQ(result.exitStatus, 1) << result.failure;
    EXPECT_EQ(result.standardError,
              "Exception EArgumentException in module tunavel-downloader.\nInvalid characters in path.\n");
    // No transfer was made: nothing was written.
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
  }
}

// A name that is not valid UTF-8 is never altered into another name (the
// replacement character, say, which would write to a file the user never
// named): the start ends as for a control character, and no request goes out.
TEST(Startup, TargetThatIsNotUtf8EndsWithAReportAndStatus1) {
  TempFolder temp;
  TempFolder runtime;
  chmod(runtime.Path().c_str(), 0700);
  testsupport::ScriptedHttpServer server;
  server.On("/a.zip", testsupport::ServerScript::WithLength(200, testsupport::PatternBytes(20000)));
  // What a decoder that replaces would have written to.
  const std::string replaced = temp.Write("\xef\xbf\xbd.zip", "someone's file");
  struct Row {
    std::string name;
    std::optional<std::string> tmp;  // TMP; unset: TMPDIR, the test's folder
  };
  const std::vector<Row> rows{
      {"\xff.zip", std::nullopt},
      {"\xfe.zip", std::nullopt},
      {"a\xc3.zip", std::nullopt},
      {"\xed\xa0\x80.zip", std::nullopt},  // an encoded surrogate
      {"a.zip", temp.Path() + "/\xff"},
      {"\xff.zip", ""},  // no folder to join: the name alone is looked at
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + (row.tmp ? " in " + *row.tmp : ""));
    const ProgramResult result =
        RunProgram({ProgramPath(), server.Url("/a.zip"), row.name, "", "CODE"}, {{"QT_QPA_PLATFORM", "offscreen"},
                                                                               {"TMPDIR", temp.Path()},
                                                                               {"XDG_RUNTIME_DIR", runtime.Path()},
                                                                               {"TMP", row.tmp},
                                                                               {"TEMP", std::nullopt},
                                                                               {"TUNAVEL_DOWNLOAD_SERVER",
                                                                                server.HostPort()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "Exception EArgumentException in module tunavel-downloader.\n"
              "Invalid characters in path (not valid UTF-8)\n");
    EXPECT_EQ(ReadBytes(replaced), "someone's file");
    EXPECT_EQ(server.RequestCount(), 0u);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"\xef\xbf\xbd.zip"});
}

}  // namespace

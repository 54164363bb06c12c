// The program as a process: how it ends when the window cannot be built.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ProgramRun.h"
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

}  // namespace

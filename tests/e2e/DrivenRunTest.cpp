// The whole driven road as a process: the program downloads, hands the file
// to the opener once and ends by itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "FakeOpener.h"
#include "ProgramRun.h"
#include "ScriptedHttpServer.h"
#include "TempFolder.h"

namespace {

using testsupport::PatternBytes;
using testsupport::ServerScript;

TEST(DrivenRun, DownloadsOpensAndEnds) {
  TempFolder temp;
  TempFolder runtime;
  // XDG_RUNTIME_DIR is expected to be a folder only its owner may enter, so the runtime folder
  // gets rights 0700.
  chmod(runtime.Path().c_str(), 0700);
  const testsupport::FakeOpener opener(temp / "bin");

  testsupport::ScriptedHttpServer server;
  server.On("/dw001.php", ServerScript::WithLength(200, "thanks"));
  // 300000 bytes is more than TDownloadFile::WriteSize of 262144 bytes.
  server.On("/tunavel.zip", ServerScript::WithLength(200, PatternBytes(300000)));
  // Of TMP, TMPDIR and TEMP only TMPDIR is left set, so GetTempPath yields the test folder where
  // the file is expected. PATH lists the fake opener's folder first.
  const ProgramResult result =
      RunProgram({ProgramPath(), server.Url("/tunavel.zip"), "tunavel.zip", "autolaunch", "K-1", "linux"},
                 {{"QT_QPA_PLATFORM", "offscreen"},
                  {"XDG_RUNTIME_DIR", runtime.Path()},
                  {"TMPDIR", temp.Path()},
                  {"TMP", std::nullopt},
                  {"TEMP", std::nullopt},
                  {"TUNAVEL_DOWNLOAD_SERVER", server.HostPort()},
                  {"PATH", opener.Folder() + ":/usr/bin:/bin"}});
  // On failure the message carries the program's standard error.
  EXPECT_EQ(result.exitStatus, 0) << result.failure << result.standardError;
  const std::string target = temp / "tunavel.zip";
  EXPECT_EQ(ReadBytes(target), PatternBytes(300000));
  // Exactly one call with the target as its only argument shows the file was handed over once.
  EXPECT_EQ(opener.AwaitCalls(), std::vector<std::vector<std::string>>{{target}});
  const auto requests = server.Requests();
  // ASSERT rather than EXPECT, as the indexing below needs both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/dw001.php?tdwn=K-1&tver=linux");
  EXPECT_EQ(requests[1].target, "/tunavel.zip");
}

}  // namespace

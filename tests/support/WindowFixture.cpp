/*
 * Builds and tears down each test's surroundings for the real window. SetUp must run before
 * StartWindow: it points PATH and the temporary and home folders into the test's folder, installs
 * scripted dialogs, and records the program's end instead of ending. StartWindow sets the command
 * line and creates the form. TearDown deletes the form before it unhooks the dialogs and the end
 * record, then handles any events still pending.
 */
#include "WindowFixture.h"

#include <filesystem>

#include "CommandLine.h"
#include "EventPump.h"
#include "TApplication.h"

void WindowFixture::SetUp() {
  std::filesystem::create_directories(ProgramFolder());
  const char* path = getenv("PATH");
  // The opener's folder comes first, so its fake xdg-open is found before the system's.
  environment.Set("PATH", opener.Folder() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  environment.Set("TMPDIR", temp.Path());
  // TMP and TEMP are unset so that TMPDIR alone decides the target folder.
  environment.Unset("TMP");
  environment.Unset("TEMP");
  environment.Set("HOME", temp.Path());
  environment.Set("XDG_CONFIG_HOME", temp / "config");
  environment.Unset("TUNAVEL_DOWNLOAD_SERVER");
  downloads = temp / "Downloads";

  auto scripted = std::make_unique<ScriptedDialogs>();
  dialogs = scripted.get();
  Application->SetDialogProvider(std::move(scripted));
  Application->OnTerminate = [this] { terminated = true; };
}

void WindowFixture::TearDown() {
  delete Form1;
  Form1 = nullptr;
  Application->OnTerminate = nullptr;
  Application->SetDialogProvider(nullptr);
  dialogs = nullptr;
  // Nothing of this window may reach the next test.
  Application->ProcessMessages();
}

void WindowFixture::StartWindow(const std::vector<std::string>& parameters) {
  std::vector<std::string> arguments{ProgramFolder() + "/tunavel-downloader"};
  arguments.insert(arguments.end(), parameters.begin(), parameters.end());
  rtl::SetCommandLine(arguments);
  Application->CreateForm(Form1);
  Application->CreateForms();
}

::testing::AssertionResult WindowFixture::Spin(const std::string& awaited, const std::function<bool()>& holds,
                                               std::chrono::milliseconds deadline) {
  return testsupport::SpinUntil(awaited, holds, deadline);
}

void WindowFixture::SpinFor(std::chrono::milliseconds duration) { testsupport::SpinFor(duration); }

std::vector<std::vector<std::string>> WindowFixture::OpenerCalls() const { return opener.Calls(); }

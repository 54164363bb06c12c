/*
 * Sets up a separate environment for each window test. The environment gets a temporary home,
 * config and temp folder, and a fake xdg-open placed first on PATH that appends every call to a
 * record file. Scripted dialogs are installed in the application. StartWindow sets the command
 * line and creates the form, Spin and SpinFor run the event loop, and OpenerCalls reads back what
 * the fake opener recorded. TearDown deletes the window, detaches the dialogs and the termination
 * hook, and drains pending messages.
 */
#include "WindowFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "CommandLine.h"
#include "EventPump.h"
#include "TApplication.h"

void WindowFixture::SetUp() {
  std::filesystem::create_directories(ProgramFolder());
  const std::string bin = temp / "bin";
  std::filesystem::create_directories(bin);
  openerRecord_ = temp / "opener-calls";
  // Records every call: the number of arguments, then each argument ended by a NUL byte.
  const std::string opener = bin + "/xdg-open";
  {
    std::ofstream script(opener);
    // The braces group all the output under one append redirect to the quoted record path.
    script << "#!/bin/sh\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >> '"
           << openerRecord_ << "'\n";
  }
  // Without the execute bit the fake could not be run as a command.
  chmod(opener.c_str(), 0755);
  const char* path = getenv("PATH");
  // Putting the fake's folder first makes it win over any real opener; if PATH is unset,
  // /usr/bin:/bin keeps the usual tools reachable.
  environment.Set("PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
  environment.Set("TMPDIR", temp.Path());
  environment.Unset("TMP");
  environment.Unset("TEMP");
  environment.Set("HOME", temp.Path());
  environment.Set("XDG_CONFIG_HOME", temp / "config");
  // With the override gone, DownloadServer falls back to the build's setting unless a test sets
  // it.
  environment.Unset("TUNAVEL_DOWNLOAD_SERVER");
  downloads = temp / "Downloads";

  auto scripted = std::make_unique<ScriptedDialogs>();
  // The raw pointer is only valid while the application holds the provider; TearDown clears both
  // together.
  dialogs = scripted.get();
  Application->SetDialogProvider(std::move(scripted));
  // The lambda captures this, so TearDown must clear it before the fixture is destroyed.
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
  // Putting argv[0] inside ProgramFolder makes paths derived from ParamStr(0), such as
  // InitDownload's source files, point into the test folder.
  std::vector<std::string> arguments{ProgramFolder() + "/tunavel-downloader"};
  arguments.insert(arguments.end(), parameters.begin(), parameters.end());
  rtl::SetCommandLine(arguments);
  Application->CreateForm(Form1);
  Application->CreateForms();
}

bool WindowFixture::Spin(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
  return testsupport::SpinUntil(until, timeout);
}

void WindowFixture::SpinFor(std::chrono::milliseconds duration) { testsupport::SpinFor(duration); }

std::vector<std::vector<std::string>> WindowFixture::OpenerCalls() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(openerRecord_, std::ios::binary);
  std::string count;
  // For each count line, that many NUL-ended arguments are read. For example, "1\na.zip\0" gives
  // {{"a.zip"}}. A missing or empty record gives no calls.
  while (std::getline(in, count)) {
    std::vector<std::string> call;
    for (int i = 0; i < std::stoi(count); ++i) {
      std::string argument;
      std::getline(in, argument, '\0');
      call.push_back(argument);
    }
    calls.push_back(call);
  }
  return calls;
}

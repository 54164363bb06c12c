#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "AwaitState.h"
#include "FakeOpener.h"
#include "ScopedEnvironment.h"
#include "ScriptedDialogs.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "Utf8Text.h"

// Builds the real window under the offscreen platform for one test: its own
// temporary folder (TMPDIR), a fake desktop opener first on PATH, scripted
// boxes and dialogs, and a record of the program's end instead of the end.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the window as the program would with these parameters (parameter 0
  // is a program path inside the test's folder, so download-source files go there).
  void StartWindow(const std::vector<std::string>& parameters = {});
  // Handles events until the state holds; a deadline that runs out names what was awaited.
  ::testing::AssertionResult Spin(const std::string& awaited, const std::function<bool()>& holds,
                                  std::chrono::milliseconds deadline = testsupport::StateDeadline);
  // Handles events for this long: only to show that something does not happen within a bound.
  void SpinFor(std::chrono::milliseconds duration);

  // Each call of the opener, with its arguments, as recorded so far.
  std::vector<std::vector<std::string>> OpenerCalls() const;
  // The same once at least `count` calls are recorded (the opener is not waited for).
  std::vector<std::vector<std::string>> AwaitOpenerCalls(std::size_t count = 1) const { return opener.AwaitCalls(count); }
  std::string ProgramFolder() const { return temp.Path() + "/app"; }

  TempFolder temp;
  testsupport::FakeOpener opener{temp / "bin"};
  ScopedEnvironment environment;
  ScriptedDialogs* dialogs = nullptr;
  bool terminated = false;
  std::string downloads;  // the Downloads folder the dialog should open in
};

// Texts of the window, for comparisons.
using testsupport::Utf8;

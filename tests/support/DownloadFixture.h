#pragma once

#include <QTimer>

#include "ScriptedHttpServer.h"
#include "TApplication.h"
#include "WindowFixture.h"

// A window with its own scripted server, and the means to act in the middle
// of a transfer the way a user would: through the window's event pump.
class DownloadFixture : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    environment.Set("TUNAVEL_DOWNLOAD_SERVER", server.HostPort());
  }
  void TearDown() override {
    server.Stop();
    WindowFixture::TearDown();
  }

  // The target path a driven start with this name writes to.
  std::string Target(const std::string& name) const { return temp / name; }

  // Starts the window in driven mode for the archive at path; returns the target.
  std::string StartDriven(const std::string& path, const std::string& name = "a.zip",
                          const std::vector<std::string>& more = {}) {
    std::vector<std::string> parameters{server.Url(path), name};
    parameters.insert(parameters.end(), more.begin(), more.end());
    StartWindow(parameters);
    return Target(name);
  }

  // Clicks the cancel button from the event pump once the body has reached
  // that many bytes.
  void CancelAfter(std::int64_t bytes) {
    auto original = Form1->IdHTTP1->OnWork;
    Form1->IdHTTP1->OnWork = [this, original, bytes](TObject* s, TWorkMode m, std::int64_t count) {
      lastWorkCount = count;
      if (!cancelPosted_ && count >= bytes) {
        cancelPosted_ = true;
        QTimer::singleShot(0, [] { Form1->ButtonCancel->Click(); });
      }
      original(s, m, count);
    };
  }

  // Waits for the program to end (the window closed).
  ::testing::AssertionResult WaitForEnd() {
    return Spin("the program ends (its window closes)", [this] { return terminated; });
  }
  // Waits until no transfer runs and nothing is pending.
  ::testing::AssertionResult WaitForIdle() {
    return Spin("the window is idle (no transfer, no start or end actions pending)",
                [] { return !Form1->DownloadBusy(); });
  }

  void ResetCancel() {
    cancelPosted_ = false;
    lastWorkCount = 0;
  }

  testsupport::ScriptedHttpServer server;
  std::int64_t lastWorkCount = 0;

 private:
  bool cancelPosted_ = false;
};

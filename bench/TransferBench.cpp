// Drives the real window through one download on the offscreen platform and
// reports what the process spent on it.
//
//   tunavel-bench-transfer transfer URL FILE
//     one download of URL into FILE; prints
//     "seconds=… cpu=… user=… sys=… maxrss_kb=… bytes=… complete=0|1"
//   tunavel-bench-transfer error URL FILE
//     the same for an address that answers with an error: prints the same
//     line with "code=…" and succeeds only when the download failed with it
//
// Each run is a process of its own, so its peak resident memory is the
// download's alone.
#include <sys/resource.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "Exceptions.h"
#include "ScriptedDialogs.h"
#include "TApplication.h"
#include "Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The window as the program builds it at start: no parameters, so it waits
// for a download to be started. The first event pass lets it be shown and
// painted before anything is timed.
void CreateWindow(const char* argv0) {
  rtl::SetCommandLine(std::vector<std::string>{argv0});
  Application->CreateForm(Form1);
  Application->CreateForms();
  Application->ProcessMessages();
}

void DestroyWindow() {
  // The end actions (open the file, or delete it and close) would tick a
  // second later; the measurement is over by then.
  Form1->TimerRunExe->Enabled = false;
  delete Form1;
  Form1 = nullptr;
  Application->ProcessMessages();
}

// A run that hangs (a server that never answers, a cancel that never acts)
// must not hold up the whole benchmark.
void StartWatchdog(std::chrono::seconds limit) {
  std::thread([limit] {
    std::this_thread::sleep_for(limit);
    std::fprintf(stderr, "tunavel-bench-transfer: gave up after %lld s\n", static_cast<long long>(limit.count()));
    std::fflush(nullptr);
    std::_Exit(3);
  }).detach();
}

int RunTransfer(const char* argv0, const std::string& url, const std::string& file, bool expectError) {
  CreateWindow(argv0);
  Form1->InFileUrl = rtl::FromUtf8(url);
  Form1->OutFileName = rtl::FromUtf8(file);
  Form1->AutoExec = true;

  rusage before{};
  rusage after{};
  getrusage(RUSAGE_SELF, &before);
  const Clock::time_point start = Clock::now();
  bool failed = false;
  try {
    Form1->StartDownload();
  } catch (const Exception&) {
    if (!expectError) throw;
    failed = true;
  }
  const Clock::time_point end = Clock::now();
  getrusage(RUSAGE_SELF, &after);

  const TIdHTTPResponse& response = Form1->IdHTTP1->Response();
  const double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  const double sys = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  std::printf("seconds=%.6f cpu=%.6f user=%.6f sys=%.6f maxrss_kb=%ld bytes=%lld complete=%d code=%d\n",
              std::chrono::duration<double>(end - start).count(), user + sys, user, sys, after.ru_maxrss,
              static_cast<long long>(response.BodyReceived), response.BodyComplete ? 1 : 0, response.ResponseCode);
  DestroyWindow();
  if (expectError) return failed ? 0 : 1;
  return response.BodyComplete ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tunavel-bench-transfer transfer URL FILE\n"
               "       tunavel-bench-transfer error URL FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::setlocale(LC_ALL, "");
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (argc != 4 || (mode != "transfer" && mode != "error")) {
    return Usage();
  }
  const std::vector<std::string> arguments(argv + 2, argv + argc);

  int qtArgc = 1;
  TApplication application(qtArgc, argv);
  // Every box is dismissed at once and the save dialog refused, so a measured
  // run never waits for a person; what was shown is kept for the report.
  auto dialogs = std::make_unique<ScriptedDialogs>();
  ScriptedDialogs* shown = dialogs.get();
  Application->SetDialogProvider(std::move(dialogs));
  // Nothing in a measured run may end the process under the harness.
  Application->OnTerminate = [] {};

  int status = 0;
  try {
    StartWatchdog(std::chrono::seconds(300));
    status = RunTransfer(argv[0], arguments[0], arguments[1], mode == "error");
  } catch (const Exception& error) {
    std::fprintf(stderr, "tunavel-bench-transfer: %s: %s\n", rtl::ToUtf8(error.ClassName()).c_str(), error.what());
    return 1;
  }
  for (const ScriptedDialogs::Shown& box : shown->shown) {
    if (box.kind != ScriptedDialogs::Shown::Error) continue;
    std::fprintf(stderr, "tunavel-bench-transfer: the window reported: %s\n", rtl::ToUtf8(box.text).c_str());
    return 1;
  }
  std::fflush(stdout);
  return status;
}

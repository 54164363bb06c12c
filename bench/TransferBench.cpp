// Drives the real window through one download (or a series of cancels) on
// the offscreen platform and reports what the process spent on it.
//
//   tunavel-bench-transfer transfer URL FILE
//     one download of URL into FILE; prints
//     "seconds=… cpu=… user=… sys=… maxrss_kb=… bytes=… complete=0|1"
//   tunavel-bench-transfer error URL FILE
//     the same for an address that answers with an error: prints the same
//     line with "code=…" and succeeds only when the download failed with it
//   tunavel-bench-transfer cancel REPEATS FOLDER
//     REPEATS cancels of a transfer whose server has stopped sending; prints
//     "slice_ms=…" and one "cancel_ms=…" per cancel
//
// Each run is a process of its own, so its peak resident memory is the
// download's alone.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "Exceptions.h"
#include "InstantDialogs.h"
#include "ScriptedHttpServer.h"
#include "TApplication.h"
#include "Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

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

int RunCancels(const char* argv0, int repeats, const std::string& folder) {
  using testsupport::PatternBytes;
  using testsupport::ServerScript;
  constexpr std::size_t kSent = 1000000;
  constexpr auto kStalledFor = std::chrono::milliseconds(200);
  // A person's click lands anywhere within the client's idle slices, not
  // just after one of them: the click comes after a random pause of up to
  // two slices.
  constexpr int kMaxPauseUs = 100000;

  testsupport::ScriptedHttpServer server;
  server.On("/stalled.zip",
            ServerScript().Head(200, {{"Content-Length", "100000000"}}).Body(PatternBytes(kSent)).Stall());
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(0, kMaxPauseUs);

  bool sliceReported = false;
  for (int i = 0; i < repeats; ++i) {
    CreateWindow(argv0);
    if (!sliceReported) {
      std::printf("slice_ms=%lld\n", static_cast<long long>(Form1->IdHTTP1->IdleSlice.count()));
      sliceReported = true;
    }
    Form1->InFileUrl = rtl::FromUtf8(server.Url("/stalled.zip"));
    Form1->OutFileName = rtl::FromUtf8(folder + "/stalled.zip");
    Form1->AutoExec = true;

    std::int64_t received = 0;
    Clock::time_point lastWork = Clock::now();
    auto work = Form1->IdHTTP1->OnWork;
    Form1->IdHTTP1->OnWork = [&received, &lastWork, work](TObject* sender, TWorkMode mode, std::int64_t count) {
      received = count;
      lastWork = Clock::now();
      work(sender, mode, count);
    };

    // The click comes from another thread, as a person's input comes from
    // the window system: it waits in the event queue until the window next
    // handles events.
    std::thread clicker;
    Clock::time_point clickedAt;
    bool clicked = false;
    auto idle = Form1->IdHTTP1->OnIdle;
    Form1->IdHTTP1->OnIdle = [&, idle] {
      if (!clicked && received >= static_cast<std::int64_t>(kSent) && Clock::now() - lastWork >= kStalledFor) {
        clicked = true;
        const auto delay = std::chrono::microseconds(pause(random));
        clicker = std::thread([&clickedAt, delay] {
          std::this_thread::sleep_for(delay);
          clickedAt = Clock::now();
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [] { Form1->ButtonCancel->Click(); }, Qt::QueuedConnection);
        });
      }
      idle();
    };

    Form1->StartDownload();
    const Clock::time_point brokenOff = Clock::now();
    if (!clicked) {
      std::fprintf(stderr, "tunavel-bench-transfer: the transfer ended before it stalled\n");
      return 1;
    }
    clicker.join();
    if (!Form1->DownloadAborted) {
      std::fprintf(stderr, "tunavel-bench-transfer: the transfer ended without the cancel\n");
      return 1;
    }
    std::printf("cancel_ms=%.3f\n", Milliseconds(brokenOff - clickedAt));
    std::fflush(stdout);
    DestroyWindow();
    std::filesystem::remove(folder + "/stalled.zip");
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: tunavel-bench-transfer transfer URL FILE\n"
               "       tunavel-bench-transfer error URL FILE\n"
               "       tunavel-bench-transfer cancel REPEATS FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::setlocale(LC_ALL, "");
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (argc != 4 || (mode != "transfer" && mode != "error" && mode != "cancel")) {
    return Usage();
  }
  const std::vector<std::string> arguments(argv + 2, argv + argc);

  int qtArgc = 1;
  TApplication application(qtArgc, argv);
  auto dialogs = std::make_unique<InstantDialogs>();
  InstantDialogs* shown = dialogs.get();
  Application->SetDialogProvider(std::move(dialogs));
  // Nothing in a measured run may end the process under the harness.
  Application->OnTerminate = [] {};

  int status = 0;
  try {
    if (mode == "transfer" || mode == "error") {
      StartWatchdog(std::chrono::seconds(300));
      status = RunTransfer(argv[0], arguments[0], arguments[1], mode == "error");
    } else {
      const int repeats = std::atoi(arguments[0].c_str());
      if (repeats <= 0) return Usage();
      StartWatchdog(std::chrono::seconds(30 + 5 * repeats));
      status = RunCancels(argv[0], repeats, arguments[1]);
    }
  } catch (const Exception& error) {
    std::fprintf(stderr, "tunavel-bench-transfer: %s: %s\n", rtl::ToUtf8(error.ClassName()).c_str(), error.what());
    return 1;
  }
  if (shown->errors > 0) {
    std::fprintf(stderr, "tunavel-bench-transfer: the window reported: %s\n", rtl::ToUtf8(shown->lastError).c_str());
    return 1;
  }
  std::fflush(stdout);
  return status;
}

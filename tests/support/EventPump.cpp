#include "EventPump.h"

#include "TApplication.h"

namespace testsupport {

namespace {
// Short enough that a timer of the window fires close to its time.
constexpr std::chrono::milliseconds kSlice(2);
void Pump() { Application->ProcessMessages(); }
}  // namespace

::testing::AssertionResult SpinUntil(const std::string& awaited, const std::function<bool()>& holds,
                                     std::chrono::milliseconds deadline) {
  return AwaitState(awaited, holds, deadline, Pump, kSlice);
}

void SpinFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    std::this_thread::sleep_for(kSlice);
  }
}

}  // namespace testsupport

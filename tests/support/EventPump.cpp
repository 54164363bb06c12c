#include "EventPump.h"

#include "TApplication.h"
#include "WaitUntil.h"

namespace testsupport {

namespace {
// Short enough that a timer of the window fires close to its time.
constexpr std::chrono::milliseconds kSlice(2);
void Pump() { Application->ProcessMessages(); }
}  // namespace

bool SpinUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
  return WaitUntil(until, timeout, Pump, kSlice);
}

void SpinFor(std::chrono::milliseconds duration) {
  WaitUntil([] { return false; }, duration, Pump, kSlice);
}

}  // namespace testsupport

#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Checks the condition until it holds or the time is up, and returns it.
// Between checks it runs `between` (an event pump, where there is one) and
// pauses, so that a test waiting on another process or thread does not spin.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      const std::function<void()>& between = {},
                      std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (between) between();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace testsupport

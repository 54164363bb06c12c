#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

// How long a test waits for a state before it calls the wait failed. The
// suite runs eight test programs side by side on as few as two cores, under
// the sanitizers too: a state that comes at all comes far sooner, so only a
// fault makes a test wait this long.
inline constexpr std::chrono::milliseconds StateDeadline{std::chrono::seconds(30)};

// Checks until the state holds or the deadline has passed. Between checks it
// runs `between` (an event pump, where there is one) and pauses, so that a
// test waiting on another process or thread does not spin. A wait that ran
// out says what it waited for:
//   ASSERT_TRUE(AwaitState("the label shows the target path", [&] { ... }));
//   -> "timed out after 30 s waiting for: the label shows the target path"
inline ::testing::AssertionResult AwaitState(const std::string& awaited, const std::function<bool()>& holds,
                                             std::chrono::milliseconds deadline = StateDeadline,
                                             const std::function<void()>& between = {},
                                             std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
  const auto start = std::chrono::steady_clock::now();
  while (!holds()) {
    if (std::chrono::steady_clock::now() - start > deadline) {
      const auto ms = deadline.count();
      return ::testing::AssertionFailure() << "timed out after "
                                           << (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                                              : std::to_string(ms) + " ms")
                                           << " waiting for: " << awaited;
    }
    if (between) between();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport

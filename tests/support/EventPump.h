#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Handles the application's events until the condition holds or the time is
// up; returns the condition. A test that waits for the window must keep its
// events flowing, as the program's own loop would.
bool SpinUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Handles the application's events for this long.
void SpinFor(std::chrono::milliseconds duration);

}  // namespace testsupport

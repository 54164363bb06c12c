#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "AwaitState.h"

namespace testsupport {

// Handles the application's events until the state holds or the deadline has
// passed (see AwaitState). A test that waits for the window must keep its
// events flowing, as the program's own loop would.
::testing::AssertionResult SpinUntil(const std::string& awaited, const std::function<bool()>& holds,
                                     std::chrono::milliseconds deadline = StateDeadline);
// Handles the application's events for this long. Only for showing that
// something does not happen within a time that bounds the behaviour; a state
// that is to come is waited for with SpinUntil.
void SpinFor(std::chrono::milliseconds duration);

}  // namespace testsupport

#pragma once

#include <thread>

namespace gui {

// Reads the font configuration on a thread of its own, and waits for it
// when it goes out of scope. The window's first paint needs that
// configuration; reading it takes a good part of the start-up, and nothing
// before the first paint waits for it. The reading calls getenv, so nothing
// may change the environment while it goes on.
class FontWarmUp {
 public:
  FontWarmUp();
  ~FontWarmUp();
  FontWarmUp(const FontWarmUp&) = delete;
  FontWarmUp& operator=(const FontWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace gui

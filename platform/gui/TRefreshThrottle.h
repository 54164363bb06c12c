#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

// Hands a control's new state to its widget at most once per interval. A
// download changes the progress display with every block, thousands of
// times a second, and each repaint costs more than receiving and storing the
// block; nobody sees more than a few dozen changes a second. The first
// change after a quiet spell goes through at once, later ones are gathered
// and the newest goes through when the interval is over.
class TRefreshThrottle {
 public:
  static constexpr std::chrono::milliseconds DefaultInterval{20};

  explicit TRefreshThrottle(std::function<void()> push, std::chrono::milliseconds interval = DefaultInterval);
  ~TRefreshThrottle();
  TRefreshThrottle(const TRefreshThrottle&) = delete;
  TRefreshThrottle& operator=(const TRefreshThrottle&) = delete;

  // The state changed: push it now, or once the interval since the last push is over.
  void Changed();

 private:
  void Push();

  std::function<void()> push_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_{};
  std::unique_ptr<QTimer> timer_;
};

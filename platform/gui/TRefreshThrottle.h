#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

// Hands a control's new state to its widget at most once per interval. A
// download changes the progress display with every block, thousands of
// times a second, and each repaint costs more than receiving and storing the
// block; nobody sees more than a few dozen changes a second. The first
// change after a quiet spell goes through at once, later ones are gathered
// and the newest goes through when the interval is over.
//
// The program must not depend on the timer for what it shows before a box or
// its end actions: a busy machine delivers the timer late. So every live
// throttle is known, and FlushAll pushes what any of them holds back. Throttles
// live on the GUI thread only.
class TRefreshThrottle {
 public:
  static constexpr std::chrono::milliseconds DefaultInterval{20};
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // push hands the state to the widget; shown is that widget, which a flush
  // paints at once when anything was handed to it since the last flush (none:
  // nothing to paint). now is the clock the interval is measured by.
  explicit TRefreshThrottle(std::function<void()> push, QWidget* shown = nullptr,
                            std::chrono::milliseconds interval = DefaultInterval,
                            Clock now = &std::chrono::steady_clock::now);
  ~TRefreshThrottle();
  TRefreshThrottle(const TRefreshThrottle&) = delete;
  TRefreshThrottle& operator=(const TRefreshThrottle&) = delete;

  // The state changed: push it now, or once the interval since the last push is over.
  void Changed();
  // A change waits for the end of the interval.
  bool Pending() const;
  // Pushes the waiting change now, if there is one, and paints the widget
  // if anything was handed to it since the last flush.
  void Flush();
  // Every live throttle pushes its waiting change now: the window shows its
  // newest state on screen before a box opens or a timer's handler runs.
  static void FlushAll();

 private:
  void Push();

  std::function<void()> push_;
  QWidget* shown_;
  std::chrono::milliseconds interval_;
  Clock now_;
  std::chrono::steady_clock::time_point last_{};
  // A push since the last flush, which the loop may not have painted yet.
  bool unpainted_ = false;
  std::unique_ptr<QTimer> timer_;
  // The live throttles, in a list through themselves: nothing to allocate, and
  // nothing to tear down after the last one has gone.
  static inline TRefreshThrottle* first_ = nullptr;
  TRefreshThrottle* previous_ = nullptr;
  TRefreshThrottle* next_ = nullptr;
};

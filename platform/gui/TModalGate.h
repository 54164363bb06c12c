#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QObject;
class TTimer;

// Boxes and dialogs are modal: while one is open, a timer's tick waits at this
// gate, and it comes from the event loop once the last box has been
// dismissed, never from inside the code that opened the box. A box opens on
// the window's newest state: the refresh throttles hand theirs over first.
class TModalGate {
 public:
  TModalGate();
  ~TModalGate();
  TModalGate(const TModalGate&) = delete;
  TModalGate& operator=(const TModalGate&) = delete;

  // Shows a box or dialog: ticks wait while box runs, and those that fell due
  // meanwhile are sent on however it ends.
  void Show(const std::function<void()>& box);
  bool BoxOpen() const { return depth_ > 0; }
  // A tick of this timer waits here.
  bool Holds(const TTimer* timer) const;

  // Keeps a tick that fell due while a box is open; deliver sends it on
  // later. A timer has one waiting tick at most.
  void Hold(const TTimer* timer, std::function<void()> deliver);
  // The timer stopped or goes away: its waiting tick is not sent on.
  void Drop(const TTimer* timer);

 private:
  void Leave();
  void SendOn();

  int depth_ = 0;
  std::vector<std::pair<const TTimer*, std::function<void()>>> waiting_;
  // What the posted delivery belongs to, so that none outlives the gate.
  std::unique_ptr<QObject> context_;
};

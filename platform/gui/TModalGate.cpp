#include "TModalGate.h"

#include <QObject>
#include <QTimer>
#include <algorithm>

#include "TRefreshThrottle.h"

namespace {

auto TickOf(const TTimer* timer) {
  return [timer](const auto& tick) { return tick.first == timer; };
}

}  // namespace

TModalGate::TModalGate() : context_(std::make_unique<QObject>()) {}

TModalGate::~TModalGate() = default;

void TModalGate::Show(const std::function<void()>& box) {
  // What the window shows as the box opens is its newest state, not one the
  // refresh timer has yet to hand over.
  TRefreshThrottle::FlushAll();
  ++depth_;
  try {
    box();
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

void TModalGate::Hold(const TTimer* timer, std::function<void()> deliver) {
  if (std::none_of(waiting_.begin(), waiting_.end(), TickOf(timer))) waiting_.emplace_back(timer, std::move(deliver));
}

void TModalGate::Drop(const TTimer* timer) { std::erase_if(waiting_, TickOf(timer)); }

bool TModalGate::Holds(const TTimer* timer) const { return std::any_of(waiting_.begin(), waiting_.end(), TickOf(timer)); }

void TModalGate::Leave() {
  --depth_;
  if (depth_ > 0 || waiting_.empty()) return;
  // The waiting ticks come from the event loop once the code that opened the
  // box has gone on, never from inside it.
  QTimer::singleShot(0, context_.get(), [this] { SendOn(); });
}

void TModalGate::SendOn() {
  // One at a time from the list itself: a tick's handler may stop or delete
  // another timer, or open a box that makes the rest wait again.
  while (depth_ == 0 && !waiting_.empty()) {
    std::function<void()> deliver = std::move(waiting_.front().second);
    waiting_.erase(waiting_.begin());
    deliver();
  }
}

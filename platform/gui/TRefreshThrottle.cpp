#include "TRefreshThrottle.h"

#include <QTimer>
#include <QWidget>

TRefreshThrottle::TRefreshThrottle(std::function<void()> push, QWidget* shown, std::chrono::milliseconds interval,
                                   Clock now)
    : push_(std::move(push)),
      shown_(shown),
      interval_(interval),
      now_(std::move(now)),
      timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Push(); });
  next_ = first_;
  if (next_ != nullptr) next_->previous_ = this;
  first_ = this;
}

TRefreshThrottle::~TRefreshThrottle() {
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    first_ = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
}

void TRefreshThrottle::Changed() {
  if (timer_->isActive()) return;  // the pending push takes the newest state
  const auto since = now_() - last_;
  if (since >= interval_) {
    Push();
    return;
  }
  timer_->start(std::chrono::ceil<std::chrono::milliseconds>(interval_ - since));
}

bool TRefreshThrottle::Pending() const { return timer_->isActive(); }

void TRefreshThrottle::Flush() {
  if (timer_->isActive()) {
    timer_->stop();
    Push();
  }
  // The box or the end actions come next, before the loop would paint: also
  // a state the timer handed over a moment ago may not be on screen yet.
  if (unpainted_ && shown_ != nullptr) shown_->repaint();
  unpainted_ = false;
}

void TRefreshThrottle::FlushAll() {
  for (TRefreshThrottle* throttle = first_; throttle != nullptr; throttle = throttle->next_) throttle->Flush();
}

void TRefreshThrottle::Push() {
  last_ = now_();
  push_();
  unpainted_ = true;
}

#include "TRefreshThrottle.h"

#include <QTimer>

TRefreshThrottle::TRefreshThrottle(std::function<void()> push, std::chrono::milliseconds interval)
    : push_(std::move(push)), interval_(interval), timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Push(); });
}

TRefreshThrottle::~TRefreshThrottle() = default;

void TRefreshThrottle::Changed() {
  if (timer_->isActive()) return;  // the pending push takes the newest state
  const auto since = std::chrono::steady_clock::now() - last_;
  if (since >= interval_) {
    Push();
    return;
  }
  timer_->start(std::chrono::ceil<std::chrono::milliseconds>(interval_ - since));
}

void TRefreshThrottle::Push() {
  last_ = std::chrono::steady_clock::now();
  push_();
}

#include "TTimer.h"

#include <QTimer>

#include "TApplication.h"
#include "TRefreshThrottle.h"

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner),
      Enabled([this] { return timer_->isActive(); },
              [this](const bool& on) {
                if (on == timer_->isActive()) return;
                if (on) {
                  timer_->start(interval_);
                } else {
                  timer_->stop();
                  Application->ModalGate().Drop(this);
                }
              }),
      Interval([this] { return interval_; },
               [this](const int& ms) {
                 interval_ = ms;
                 timer_->setInterval(ms);
               }),
      timer_(std::make_unique<QTimer>()) {
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(interval_);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { Tick(); });
}

TTimer::~TTimer() {
  if (Application != nullptr) Application->ModalGate().Drop(this);
}

void TTimer::Tick() {
  TModalGate& gate = Application->ModalGate();
  if (gate.BoxOpen()) {
    // Sent on only if the timer is still on by then.
    gate.Hold(this, [this] {
      if (timer_->isActive()) Tick();
    });
    return;
  }
  // The handler may end the program or open a box: the window shows its
  // newest state before, whenever the refresh timer would have come.
  TRefreshThrottle::FlushAll();
  Application->Guard([this] { OnTimer(this); });
}

#include "TTimer.h"

#include <QTimer>

#include "TApplication.h"

TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner),
      Enabled([this] { return timer_->isActive(); },
              [this](const bool& on) {
                if (on == timer_->isActive()) return;
                if (on) {
                  timer_->start(interval_);
                } else {
                  timer_->stop();
                  Application->ForgetTimer(this);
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
  if (Application != nullptr) Application->ForgetTimer(this);
}

void TTimer::Tick() {
  if (Application->InModal()) {
    Application->DeferTick(this);
    return;
  }
  Application->Guard([this] { OnTimer(this); });
}

void TTimer::DeliverDeferredTick() {
  if (timer_->isActive()) Tick();
}

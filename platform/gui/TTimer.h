#pragma once

#include <memory>

#include "TComponent.h"
#include "TEvent.h"
#include "TProperty.h"

class QTimer;

// Calls OnTimer every Interval milliseconds while enabled. A tick that falls
// due while a box or dialog is open waits until it has been dismissed. Before
// the handler runs, the refresh throttles hand over what they hold back.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  String ClassName() const override { return u"TTimer"; }

  // True on a stopped timer starts the countdown; on a running one changes nothing.
  TProperty<bool> Enabled;
  TProperty<int> Interval;
  TNotifyEvent OnTimer;

 private:
  void Tick();
  std::unique_ptr<QTimer> timer_;
  int interval_ = 1000;
};

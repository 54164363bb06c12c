#pragma once

#include "TControl.h"
#include "TRefreshThrottle.h"

enum class TOrientation { Horizontal, Vertical };

// A bar from Min to Max. Value is held within the range, and assigning the
// value it already has leaves the bar alone.
class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  String ClassName() const override { return u"TProgressBar"; }

  TProperty<float> Value;
  // A busy display for work of unknown size.
  TProperty<bool> Indeterminate;
  float Min = 0;
  float Max = 100;
  TOrientation Orientation = TOrientation::Horizontal;

  void Loaded() override;

 private:
  void Show();
  float value_ = 0;
  bool indeterminate_ = false;
  TRefreshThrottle refresh_;
};

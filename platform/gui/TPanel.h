#pragma once

#include "TControl.h"

// A plain container for other controls.
class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* AOwner);
  String ClassName() const override { return u"TPanel"; }
};

#pragma once

#include "TControl.h"
#include "TRefreshThrottle.h"
#include "TTextSettings.h"

// A line or block of text.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  String ClassName() const override { return u"TLabel"; }

  TProperty<String> Text;
  TTextSettings TextSettings;
  std::vector<TStyledSetting> StyledSettings{TStyledSetting::Family, TStyledSetting::Size, TStyledSetting::Style,
                                             TStyledSetting::FontColor, TStyledSetting::Other};

  void Loaded() override;

 private:
  String text_;
  TRefreshThrottle refresh_;
};

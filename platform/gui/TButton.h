#pragma once

#include "TControl.h"
#include "TEvent.h"
#include "TTextSettings.h"

// A push button that raises OnClick.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  String ClassName() const override { return u"TButton"; }

  TProperty<String> Text;
  TTextSettings TextSettings;
  std::vector<TStyledSetting> StyledSettings{TStyledSetting::Family, TStyledSetting::Size, TStyledSetting::Style,
                                             TStyledSetting::FontColor, TStyledSetting::Other};
  bool Default = false;
  bool Cancel = false;
  bool StaysPressed = false;
  TNotifyEvent OnClick;

  bool CanFocus() const override { return true; }
  void Loaded() override;
  // Clicks the button as the user would.
  void Click();
};

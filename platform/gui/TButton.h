#pragma once

#include <vector>

#include "TControl.h"
#include "TEvent.h"
#include "TTextSettings.h"

// The form's stored values which the platform does not act on: the button
// always draws with its own TextSettings, and Escape clicks no button.
struct TButtonStored {
  std::vector<TStyledSetting> StyledSettings{TStyledSetting::Family, TStyledSetting::Size, TStyledSetting::Style,
                                             TStyledSetting::FontColor, TStyledSetting::Other};
  bool Cancel = false;
};

// A push button that raises OnClick.
class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner);
  String ClassName() const override { return u"TButton"; }

  TProperty<String> Text;
  TTextSettings TextSettings;
  bool Default = false;
  bool StaysPressed = false;
  TButtonStored ButtonStored;
  TNotifyEvent OnClick;

  bool CanFocus() const override { return true; }
  void Loaded() override;
  // Clicks the button as the user would.
  void Click();
};

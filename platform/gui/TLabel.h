#pragma once

#include <vector>

#include "TControl.h"
#include "TRefreshThrottle.h"
#include "TTextSettings.h"

// The form's stored values which the platform does not act on: the label
// always draws with its own TextSettings.
struct TLabelStored {
  std::vector<TStyledSetting> StyledSettings{TStyledSetting::Family, TStyledSetting::Size, TStyledSetting::Style,
                                             TStyledSetting::FontColor, TStyledSetting::Other};
};

// A line or block of text. It keeps its size: text that does not fit is
// wrapped (WordWrap) and trimmed (Trimming), never grows the label.
class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  String ClassName() const override { return u"TLabel"; }

  TProperty<String> Text;
  TTextSettings TextSettings;
  TLabelStored LabelStored;

  void Loaded() override;

  // The lines as the label shows them now: wrapped at its width, as many as
  // fit whole into its height, the last one cut when text is left over.
  std::vector<String> ShownLines() const;

 private:
  String text_;
  TRefreshThrottle refresh_;
};

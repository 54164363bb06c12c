#pragma once

#include <cstdint>
#include <set>

#include "TControl.h"
#include "TEvent.h"

struct TShiftState {
  bool Shift = false;
  bool Alt = false;
  bool Ctrl = false;
  bool Command = false;
};

enum class TFmxFormBorderStyle { None, Single, Sizeable, ToolWindow, SizeToolWin };
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
enum class TFormPosition { Designed, Default, DefaultPosOnly, DefaultSizeOnly, ScreenCenter };

// The form's stored values which the platform does not act on: the window
// system places the window and draws its native frame, as the defaults say.
struct TFormStored {
  TFormPosition Position = TFormPosition::DefaultPosOnly;
  bool BorderStyling = false;
};

using TKeyEvent = TEvent<TObject*, std::uint16_t&, char16_t&, TShiftState>;

// A top-level window. Closing the application's main form ends the program.
class TCustomForm : public TControl {
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;
  String ClassName() const override { return u"TCustomForm"; }

  TProperty<String> Caption;
  int ClientWidth = 0;
  int ClientHeight = 0;
  TFmxFormBorderStyle BorderStyle = TFmxFormBorderStyle::Sizeable;
  std::set<TBorderIcon> BorderIcons{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};
  TFormStored FormStored;
  TNotifyEvent OnCreate;
  TKeyEvent OnKeyDown;

  void Loaded() override;
  void Show();
  void Close();
  // A typed character or key as the window system delivers it.
  void KeyDown(std::uint16_t key, char16_t keyChar, TShiftState shift);
};

class TForm : public TCustomForm {
 public:
  using TCustomForm::TCustomForm;
  String ClassName() const override { return u"TForm"; }
};

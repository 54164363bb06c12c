#pragma once

#include <memory>

#include "TComponent.h"
#include "TProperty.h"

class QWidget;

enum class TAlignLayout { None, Top, Bottom, Client };
enum class TControlType { Styled, Platform };

struct TPosition {
  float X = 0;
  float Y = 0;
};

struct TControlSize {
  float Width = 0;
  float Height = 0;
  bool PlatformDefault = true;
};

// The form's stored values which the platform does not act on: every control
// is a Qt widget drawn by the toolkit's own style, whatever kind is asked for.
struct TControlStored {
  TControlType ControlType = TControlType::Styled;
};

// A visible control over a Qt widget. Geometry, alignment and tab order are
// settings of the form description and take effect when the form has been
// loaded; Visible and Enabled act at once.
class TControl : public TComponent {
 public:
  ~TControl() override;
  String ClassName() const override { return u"TControl"; }

  TControl* Parent() const { return parent_; }
  void SetParent(TControl* parent);
  const std::vector<TControl*>& Controls() const { return children_; }

  TPosition Position;
  TControlSize Size;
  TAlignLayout Align = TAlignLayout::None;
  int TabOrder = -1;
  TProperty<bool> Visible;
  TProperty<bool> Enabled;
  virtual bool CanFocus() const { return false; }
  TControlStored ControlStored;

  // The control's place as laid out now, in its parent's coordinates.
  struct TRectF {
    float Left, Top, Width, Height;
  };
  TRectF BoundsRect() const;

  // Applies the stored settings to the widget; the form calls it once its
  // description has been read, parents before children.
  virtual void Loaded();
  // Lays out the aligned children within this control.
  void Realign();

  QWidget* Widget() const;

 protected:
  TControl(TComponent* AOwner, QWidget* widget, bool visible = true);
  // Builds the focus chain of the focusable descendants in tab order.
  void ApplyTabOrder();

 private:
  void ChildrenLoaded();
  struct WidgetRef;
  std::unique_ptr<WidgetRef> widget_;
  bool visible_ = true;
  TControl* parent_ = nullptr;
  std::vector<TControl*> children_;
};

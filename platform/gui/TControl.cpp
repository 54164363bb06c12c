#include "TControl.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Keeps the aligned children in place when a container is resized.
class RealignOnResize : public QObject {
 public:
  RealignOnResize(TControl* control, QObject* parent) : QObject(parent), control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && watched == control_->Widget()) control_->Realign();
    return false;
  }

 private:
  TControl* control_;
};

int Round(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// The widget can be taken down by Qt with its parent; the guarded pointer
// notices that.
struct TControl::WidgetRef {
  QPointer<QWidget> widget;
};

TControl::TControl(TComponent* AOwner, QWidget* widget, bool visible)
    : TComponent(AOwner),
      // The setting is kept apart from the widget's state: a widget that has
      // no parent yet counts as hidden to Qt.
      Visible([this] { return visible_; },
              [this](const bool& v) {
                visible_ = v;
                if (parent_ != nullptr || Widget()->isWindow()) Widget()->setVisible(v);
              }),
      Enabled([this] { return Widget()->isEnabled(); }, [this](const bool& v) { Widget()->setEnabled(v); }),
      widget_(std::make_unique<WidgetRef>(WidgetRef{widget})),
      visible_(visible) {
  widget->installEventFilter(new RealignOnResize(this, widget));
}

TControl::~TControl() {
  SetParent(nullptr);
  for (TControl* child : children_) child->parent_ = nullptr;
  delete widget_->widget.data();
}

QWidget* TControl::Widget() const { return widget_->widget.data(); }

void TControl::SetParent(TControl* parent) {
  if (parent_ == parent) return;
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_ != nullptr) {
    parent_->children_.push_back(this);
    // A control created later lies above the ones before it: Qt stacks later children on top too.
    Widget()->setParent(parent_->Widget());
    // Qt sizes a widget shown before it was ever resized to its content,
    // measuring its text in whatever font it has at that moment: it would
    // load a font that is never drawn, only for a size that Loaded replaces.
    Widget()->setAttribute(Qt::WA_Resized);
    Widget()->setVisible(visible_);
  }
}

TControl::TRectF TControl::BoundsRect() const {
  const QRect r = Widget()->geometry();
  return {static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
          static_cast<float>(r.height())};
}

void TControl::Loaded() {
  if (parent_ != nullptr) {
    Widget()->setGeometry(Round(Position.X), Round(Position.Y), Round(Size.Width), Round(Size.Height));
  }
  ChildrenLoaded();
  Realign();
}

void TControl::ChildrenLoaded() {
  for (TControl* child : children_) child->Loaded();
}

void TControl::Realign() {
  QWidget* self = Widget();
  int top = 0;
  int bottom = self->height();
  const int width = self->width();
  // Top and bottom controls take their strips in creation order; the client
  // control fills what is left.
  for (TControl* child : children_) {
    QWidget* w = child->Widget();
    const int height = Round(child->Size.Height);
    if (child->Align == TAlignLayout::Top) {
      w->setGeometry(0, top, width, height);
      top += height;
    } else if (child->Align == TAlignLayout::Bottom) {
      bottom -= height;
      w->setGeometry(0, bottom, width, height);
    }
  }
  for (TControl* child : children_) {
    if (child->Align == TAlignLayout::Client) {
      child->Widget()->setGeometry(0, top, width, std::max(0, bottom - top));
    }
  }
}

void TControl::ApplyTabOrder() {
  std::vector<TControl*> focusable;
  std::vector<TControl*> pending(children_.begin(), children_.end());
  while (!pending.empty()) {
    TControl* control = pending.back();
    pending.pop_back();
    if (control->CanFocus()) focusable.push_back(control);
    pending.insert(pending.end(), control->children_.begin(), control->children_.end());
  }
  std::stable_sort(focusable.begin(), focusable.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder < b->TabOrder; });
  for (std::size_t i = 1; i < focusable.size(); ++i) {
    QWidget::setTabOrder(focusable[i - 1]->Widget(), focusable[i]->Widget());
  }
}

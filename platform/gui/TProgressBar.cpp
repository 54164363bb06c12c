#include "TProgressBar.h"

#include <QProgressBar>
#include <algorithm>
#include <cmath>

namespace {
// Hundredths of the range, so fractional values move the bar.
constexpr int kSteps = 100;
QProgressBar* Bar(QWidget* widget) { return static_cast<QProgressBar*>(widget); }
}  // namespace

TProgressBar::TProgressBar(TComponent* AOwner)
    : TControl(AOwner, new QProgressBar),
      Value([this] { return value_; },
            [this](const float& v) {
              const float held = std::clamp(v, Min, Max);
              if (held == value_) return;
              value_ = held;
              refresh_.Changed();
            }),
      Indeterminate([this] { return indeterminate_; },
                    [this](const bool& v) {
                      if (v == indeterminate_) return;
                      indeterminate_ = v;
                      // Busy or still is shown at once: a busy bar left over
                      // from the last block would look as if work went on.
                      Show();
                    }),
      refresh_([this] { Show(); }, Widget()) {
  Bar(Widget())->setTextVisible(false);
  Show();
}

void TProgressBar::Loaded() {
  Bar(Widget())->setOrientation(Orientation == TOrientation::Horizontal ? Qt::Horizontal : Qt::Vertical);
  Show();
  TControl::Loaded();
}

void TProgressBar::Show() {
  QProgressBar* bar = Bar(Widget());
  if (indeterminate_) {
    bar->setRange(0, 0);
    return;
  }
  bar->setRange(static_cast<int>(std::lround(Min * kSteps)), static_cast<int>(std::lround(Max * kSteps)));
  bar->setValue(static_cast<int>(std::lround(value_ * kSteps)));
}

#include "TLabel.h"

#include <QLabel>

#include "TextSettingsQt.h"

namespace {
QLabel* Label(QWidget* widget) { return static_cast<QLabel*>(widget); }
}  // namespace

TLabel::TLabel(TComponent* AOwner)
    : TControl(AOwner, new QLabel),
      Text([this] { return text_; },
           [this](const String& v) {
             if (v == text_) return;
             text_ = v;
             refresh_.Changed();
           }),
      refresh_([this] { Label(Widget())->setText(QString::fromStdU16String(text_)); }) {
  TextSettings.WordWrap = true;
  TextSettings.Trimming = TTextTrimming::Character;
  Label(Widget())->setTextFormat(Qt::PlainText);
}

void TLabel::Loaded() {
  QLabel* label = Label(Widget());
  label->setFont(gui::FontFor(TextSettings.Font));
  label->setAlignment(gui::AlignmentFor(TextSettings));
  label->setWordWrap(TextSettings.WordWrap);
  gui::ApplyTextColor(label, TextSettings.FontColor);
  TControl::Loaded();
}

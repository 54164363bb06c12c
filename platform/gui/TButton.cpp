/*
 * Wraps a QPushButton: Text reads and writes the widget's text, Loaded applies the stored font,
 * colour, default and toggle settings before the common control loading, and each click runs
 * OnClick under the application's guard.
 */
#include "TButton.h"

#include <QPushButton>

#include "TApplication.h"
#include "TextSettingsQt.h"

namespace {
// Valid only on the widget made in the constructor, which is a QPushButton.
QPushButton* Button(QWidget* widget) { return static_cast<QPushButton*>(widget); }
}  // namespace

TButton::TButton(TComponent* AOwner)
    : TControl(AOwner, new QPushButton),
      Text([this] { return Button(Widget())->text().toStdU16String(); },
           [this](const String& v) { Button(Widget())->setText(QString::fromStdU16String(v)); }) {
  TextSettings.HorzAlign = TTextAlign::Center;
  Button(Widget())->setAutoDefault(false);
  QObject::connect(Button(Widget()), &QPushButton::clicked, [this] { Application->Guard([this] { OnClick(this); }); });
}

void TButton::Loaded() {
  QPushButton* button = Button(Widget());
  button->setFont(gui::FontFor(TextSettings.Font));
  gui::ApplyTextColor(button, TextSettings.FontColor);
  button->setDefault(Default);
  button->setCheckable(StaysPressed);
  TControl::Loaded();
}

void TButton::Click() { Button(Widget())->click(); }

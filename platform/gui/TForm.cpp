/*
 * Backs a form with a top-level widget that passes unconsumed key presses and frame close requests
 * to the form. Loaded turns the border settings into window flags and a client size, fixes that
 * size unless the style is sizeable, then loads the child controls and builds the tab chain.
 * Closing hides the window, and for the main form it also ends the program through the
 * application.
 */
#include "TForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

#include "TApplication.h"

namespace {

// The window widget hands key presses that no control consumed, and the
// close of its frame, to the form.
class FormWidget : public QWidget {
 public:
  void SetForm(TCustomForm* form) { form_ = form; }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QString text = event->text();
    const char16_t keyChar = text.isEmpty() ? u'\0' : static_cast<char16_t>(text.at(0).unicode());
    // A key that produced a character reports key 0; otherwise it reports the low 16 bits of Qt's
    // key code, as for an arrow key, which has no text.
    const std::uint16_t key = keyChar != 0 ? 0 : static_cast<std::uint16_t>(event->key() & 0xFFFF);
    const Qt::KeyboardModifiers mods = event->modifiers();
    form_->KeyDown(key, keyChar,
                   {mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::AltModifier),
                    mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::MetaModifier)});
  }
  void closeEvent(QCloseEvent* event) override {
    // Ignored so that Qt does not close the widget itself; Close decides what happens.
    event->ignore();
    form_->Close();
  }

 private:
  TCustomForm* form_ = nullptr;
};

}  // namespace

TCustomForm::TCustomForm(TComponent* AOwner)
    : TControl(AOwner, new FormWidget, false),
      Caption([this] { return Widget()->windowTitle().toStdU16String(); },
              [this](const String& v) { Widget()->setWindowTitle(QString::fromStdU16String(v)); }) {
  static_cast<FormWidget*>(Widget())->SetForm(this);
  // Off, so a closed window is hidden, not deleted under the form that owns it.
  Widget()->setAttribute(Qt::WA_DeleteOnClose, false);
}

TCustomForm::~TCustomForm() {
  if (Application != nullptr) Application->FormDestroyed(this);
}

void TCustomForm::Loaded() {
  QWidget* window = Widget();
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint;
  if (BorderIcons.count(TBorderIcon::biSystemMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (BorderIcons.count(TBorderIcon::biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
  if (BorderIcons.count(TBorderIcon::biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
  window->setWindowFlags(flags);
  window->resize(ClientWidth, ClientHeight);
  if (BorderStyle != TFmxFormBorderStyle::Sizeable && BorderStyle != TFmxFormBorderStyle::SizeToolWin) {
    window->setFixedSize(ClientWidth, ClientHeight);
  }
  TControl::Loaded();
  ApplyTabOrder();
}

void TCustomForm::Show() { Visible = true; }

void TCustomForm::Close() {
  Visible = false;
  if (Application->MainForm() == this) Application->Terminate();
}

void TCustomForm::KeyDown(std::uint16_t key, char16_t keyChar, TShiftState shift) {
  Application->Guard([&] { OnKeyDown(this, key, keyChar, shift); });
}

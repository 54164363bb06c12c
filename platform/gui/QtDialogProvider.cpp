#include "QtDialogProvider.h"

#include <QFileDialog>
#include <QMessageBox>

#include "TApplication.h"
#include "TForm.h"

namespace {

QWidget* MainWindow() {
  TCustomForm* form = Application->MainForm();
  return form != nullptr ? form->Widget() : nullptr;
}

void Box(QMessageBox::Icon icon, const String& text) {
  QWidget* parent = MainWindow();
  const QString title = parent != nullptr ? parent->windowTitle() : QString();
  QMessageBox box(icon, title, QString::fromStdU16String(text), QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace

void QtDialogProvider::ShowMessage(const String& text) { Box(QMessageBox::NoIcon, text); }

void QtDialogProvider::ShowError(const String& text) { Box(QMessageBox::Critical, text); }

void QtDialogProvider::Prepare() {
  // The first box of a run spends most of its time before it is seen on
  // loading the button's icon theme and the default font, which no control
  // of the window uses. A box laid out but never shown loads them now, so
  // the box after a key press (a cancel) comes as fast as any later one.
  QMessageBox box(QMessageBox::NoIcon, QString(), QStringLiteral(" "), QMessageBox::Ok);
  box.ensurePolished();
  box.sizeHint();
}

void QtDialogProvider::PrepareSave(QFileDialog& dialog, const TSaveDialogRequest& request) {
  dialog.setWindowTitle(QString::fromStdU16String(request.Title));
  dialog.setDirectory(QString::fromStdU16String(request.InitialDir));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The toolkit's own question before an existing file is replaced stays on:
  // the window asks nothing of its own.
  if (!request.Filter.empty()) dialog.setNameFilter(QString::fromStdU16String(request.Filter));
  if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdU16String(request.DefaultExt));
  dialog.selectFile(QString::fromStdU16String(request.FileName));
}

bool QtDialogProvider::ExecuteSave(const TSaveDialogRequest& request, String& fileName) {
  QFileDialog dialog(MainWindow());
  PrepareSave(dialog, request);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  fileName = dialog.selectedFiles().constFirst().toStdU16String();
  return true;
}

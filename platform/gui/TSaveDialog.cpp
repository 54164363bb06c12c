/*
 * Shows the save dialog through the modal gate; FileName changes only when the user accepts a
 * name.
 */
#include "TSaveDialog.h"

#include "TApplication.h"

bool TSaveDialog::Execute() {
  const TSaveDialogRequest request{Title, InitialDir, FileName, Filter, DefaultExt, Options};
  String chosen;
  bool accepted = false;
  Application->ModalGate().Show([&] { accepted = Application->Dialogs().ExecuteSave(request, chosen); });
  if (!accepted) return false;
  FileName = chosen;
  return true;
}

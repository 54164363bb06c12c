#include "TSaveDialog.h"

#include "TApplication.h"

bool TSaveDialog::Execute() {
  const TSaveDialogRequest request{Title, InitialDir, FileName, Filter, DefaultExt, Options};
  String chosen;
  if (!Application->ExecuteSave(request, chosen)) return false;
  FileName = chosen;
  return true;
}

#pragma once

#include <set>

#include "TComponent.h"
#include "TOpenOption.h"

// The form's stored values which the platform does not act on: the dialog
// provider is never told which entry of Filter to start on.
struct TSaveDialogStored {
  int FilterIndex = 1;
};

// The save-file dialog. Execute shows it modally; true when the user accepted
// a name, which FileName then holds as a full path.
class TSaveDialog : public TComponent {
 public:
  explicit TSaveDialog(TComponent* AOwner) : TComponent(AOwner) {}
  String ClassName() const override { return u"TSaveDialog"; }

  String Title;
  String InitialDir;
  String FileName;
  String Filter;
  String DefaultExt;
  // Handed to the dialog provider with every request; the real one keeps the
  // toolkit's question before an existing file is replaced in any case.
  std::set<TOpenOption> Options{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};
  TSaveDialogStored DialogStored;

  bool Execute();
};

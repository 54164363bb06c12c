#pragma once

#include <set>

#include "TComponent.h"
#include "TOpenOption.h"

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
  int FilterIndex = 1;
  String DefaultExt;
  std::set<TOpenOption> Options{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing};

  bool Execute();
};

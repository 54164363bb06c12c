#pragma once

#include "TDialogProvider.h"

// Dismisses every box at once and refuses the save dialog, so a measured run
// never waits for a person. The texts shown are kept for the run's report.
class InstantDialogs : public TDialogProvider {
 public:
  void ShowMessage(const String& text) override;
  void ShowError(const String& text) override;
  bool ExecuteSave(const TSaveDialogRequest& request, String& fileName) override;

  int messages = 0;
  int errors = 0;
  String lastError;
};

#pragma once

#include "TDialogProvider.h"

class QFileDialog;

// The boxes and the save dialog of the real desktop.
class QtDialogProvider : public TDialogProvider {
 public:
  void ShowMessage(const String& text) override;
  void ShowError(const String& text) override;
  bool ExecuteSave(const TSaveDialogRequest& request, String& fileName) override;
  void Prepare() override;
  // Sets the save dialog up as ExecuteSave shows it.
  static void PrepareSave(QFileDialog& dialog, const TSaveDialogRequest& request);
};

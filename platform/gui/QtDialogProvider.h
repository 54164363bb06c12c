#pragma once

#include "TDialogProvider.h"

// The boxes and the save dialog of the real desktop.
class QtDialogProvider : public TDialogProvider {
 public:
  void ShowMessage(const String& text) override;
  void ShowError(const String& text) override;
  bool ExecuteSave(const TSaveDialogRequest& request, String& fileName) override;
};

#pragma once

#include <set>

#include "String.h"
#include "TOpenOption.h"

// What the save dialog is asked with and answers.
struct TSaveDialogRequest {
  String Title;
  String InitialDir;
  String FileName;    // proposed name
  String Filter;      // empty: any file
  String DefaultExt;  // empty: none added
  std::set<TOpenOption> Options;
};

// Every modal box and dialog goes through one provider: the real one shows
// Qt's boxes, tests install one that records and answers by script.
class TDialogProvider {
 public:
  virtual ~TDialogProvider() = default;
  // A message box with one OK button.
  virtual void ShowMessage(const String& text) = 0;
  // The default error report.
  virtual void ShowError(const String& text) = 0;
  // The save dialog; true when a file name was accepted, which is then in fileName.
  virtual bool ExecuteSave(const TSaveDialogRequest& request, String& fileName) = 0;
  // Called once the main window has been painted, while nothing waits: a
  // provider may load there what its first box would otherwise load while
  // the user waits for it.
  virtual void Prepare() {}
};

#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TDialogProvider.h"

// Answers boxes and the save dialog by script and records everything shown.
class ScriptedDialogs : public TDialogProvider {
 public:
  struct Shown {
    enum Kind { Message, Error, Save } kind;
    String text;  // the box's text, or the dialog's title
    TSaveDialogRequest request;
  };

  void ShowMessage(const String& text) override;
  void ShowError(const String& text) override;
  bool ExecuteSave(const TSaveDialogRequest& request, String& fileName) override;

  // The next save dialogs: a path accepts, nullopt refuses. With none left the dialog is refused.
  std::deque<std::optional<String>> saveAnswers;
  // Runs while a box is on screen, with its text (a box holds the caller until it returns).
  std::function<void(const String&)> whileShown;

  std::vector<Shown> shown;
  // The texts of the boxes (messages and errors), in order.
  std::vector<std::string> Texts() const;
};

/*
 * Records every box and save dialog in shown, runs whileShown while a box is up, and answers save
 * dialogs from the front of saveAnswers; Texts then lists the box texts only.
 */
#include "ScriptedDialogs.h"

void ScriptedDialogs::ShowMessage(const String& text) {
  shown.push_back({Shown::Message, text, {}});
  if (whileShown) whileShown(text);
}

void ScriptedDialogs::ShowError(const String& text) {
  shown.push_back({Shown::Error, text, {}});
  if (whileShown) whileShown(text);
}

bool ScriptedDialogs::ExecuteSave(const TSaveDialogRequest& request, String& fileName) {
  shown.push_back({Shown::Save, request.Title, request});
  // The dialog is recorded before this check, so a refusal caused by an empty queue still shows up
  // in shown.
  if (saveAnswers.empty()) return false;
  std::optional<String> answer = saveAnswers.front();
  saveAnswers.pop_front();
  if (!answer) return false;
  fileName = *answer;
  return true;
}

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::vector<std::string> texts;
  for (const Shown& s : shown) {
    if (s.kind != Shown::Save) texts.push_back(rtl::ToUtf8(s.text));
  }
  return texts;
}

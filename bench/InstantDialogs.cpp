/*
 * Each box only bumps a counter, an error's text overwrites the previous one, and ExecuteSave
 * returns false without touching fileName.
 */
#include "InstantDialogs.h"

void InstantDialogs::ShowMessage(const String&) { ++messages; }

void InstantDialogs::ShowError(const String& text) {
  ++errors;
  lastError = text;
}

bool InstantDialogs::ExecuteSave(const TSaveDialogRequest&, String&) { return false; }

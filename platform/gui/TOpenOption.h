#pragma once

// Options of the file dialogs.
enum class TOpenOption { ofHideReadOnly, ofEnableSizing, ofOverwritePrompt };

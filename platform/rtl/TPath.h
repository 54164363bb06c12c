#pragma once

#include "String.h"

// File-name and folder functions.
class TPath {
 public:
  // Joins a folder and a name. Empty folder: the name unchanged; empty name:
  // the folder unchanged (neither tested). Otherwise a character with a code
  // from 0 to 31 in either part raises EArgumentException "Invalid characters
  // in path"; a name that begins with "/" stands alone; a "/" is put between
  // the two only when the folder does not end with one. Nothing is normalised.
  static String Combine(const String& Path1, const String& Path2);

  // The first of TMP, TMPDIR and TEMP that is defined (even when empty), as
  // it stands, bytes that are not UTF-8 included (rtl::FromSystemBytes); "/tmp"
  // when none is.
  static String GetTempPath();

  // The user's Downloads folder as the desktop names it (the XDG user folder),
  // its bytes kept as TMP's are; empty text when there is none.
  static String GetDownloadsPath();
};

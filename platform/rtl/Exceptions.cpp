/*
 * Builds the program's exception messages: the base class keeps its text together with a UTF-8
 * copy, and the I/O error maps numeric codes to fixed texts.
 */
#include "Exceptions.h"

#include <cerrno>

#include "FileSystem.h"

// utf8_ is made from message_, the member, because by then the parameter has been moved from.
Exception::Exception(String message) : message_(std::move(message)), utf8_(rtl::ToUtf8(message_)) {}

EFCreateError EFCreateError::ForFile(const String& fileName, const String& reason) {
  // The file is named as the user would look for it.
  return EFCreateError(u"Cannot create file \"" + rtl::AbsoluteFileName(fileName) + u"\". " + reason);
}

EInOutError::EInOutError(int errorCode, String message) : Exception(std::move(message)), ErrorCode(errorCode) {}

String EInOutError::MessageFor(int errorCode) {
  switch (errorCode) {
    case 2: return u"File not found";
    case 3: return u"Invalid filename";
    case 4: return u"Too many open files";
    case 5: return u"File access denied";
    case 100: return u"Read beyond end of file";
    case 101: return u"Disk full";
    case 106: return u"Invalid numeric input";
    case kNotARegularFile: return u"Not a regular file";
    case kFileTooLarge: return u"File too large";
    default: return u"I/O error " + rtl::IntToStr(errorCode);
  }
}

// Only ENOENT gets a worded message, taken from code 2, while ErrorCode keeps the system number
// itself; any other number, such as 13, reads "I/O error 13".
EInOutError EInOutError::FromSystemError(int errorNumber) {
  switch (errorNumber) {
    case ENOENT: return EInOutError(errorNumber, MessageFor(2));
    default: return EInOutError(errorNumber, u"I/O error " + rtl::IntToStr(errorNumber));
  }
}

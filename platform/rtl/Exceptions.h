#pragma once

#include <exception>
#include <string>

#include "String.h"

// The error classes of the run-time layer. Every error the program raises
// derives from Exception, so one guard can report them all by class name
// and message.
class Exception : public std::exception {
 public:
  explicit Exception(String message);
  ~Exception() override = default;

  const String& Message() const { return message_; }
  virtual String ClassName() const { return u"Exception"; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  String message_;
  std::string utf8_;
};

// A bad argument to a run-time function, such as a control character in a path.
class EArgumentException : public Exception {
 public:
  using Exception::Exception;
  String ClassName() const override { return u"EArgumentException"; }
};

// A failed file operation of the text-file reader; ErrorCode is the error
// number that the message was made from.
class EInOutError : public Exception {
 public:
  EInOutError(int errorCode, String message);
  // The message that belongs to an error number.
  static String MessageFor(int errorCode);
  static EInOutError FromCode(int errorCode) { return EInOutError(errorCode, MessageFor(errorCode)); }
  // A failed system call: ErrorCode is the system's error number. The
  // run-time library's own numbers mean other things than the system's same
  // numbers (5 is "File access denied" here, EIO there), so only a number
  // whose meaning agrees takes the library's message; every other one reads
  // "I/O error <number>".
  static EInOutError FromSystemError(int errorNumber);

  // The reader's own numbers, above the system's error numbers: the path does
  // not name a regular file; the file is larger than the reader takes.
  static constexpr int kNotARegularFile = 150;
  static constexpr int kFileTooLarge = 151;

  int ErrorCode;
  String ClassName() const override { return u"EInOutError"; }
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
  String ClassName() const override { return u"EStreamError"; }
};

// A file stream that could not be created.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  // "Cannot create file "<file made absolute>". <reason>"
  static EFCreateError ForFile(const String& fileName, const String& reason);
  String ClassName() const override { return u"EFCreateError"; }
};

// A write to a file stream that failed (disk full, I/O error).
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
  String ClassName() const override { return u"EWriteError"; }
};

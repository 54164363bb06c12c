#pragma once

#include "Exceptions.h"

// Errors of the HTTP client.
class EIdException : public Exception {
 public:
  using Exception::Exception;
  String ClassName() const override { return u"EIdException"; }
};

// An answer outside 2xx; the message is its status line as received.
class EIdHTTPProtocolException : public EIdException {
 public:
  EIdHTTPProtocolException(String statusLine, int errorCode, String errorMessage)
      : EIdException(std::move(statusLine)), ErrorCode(errorCode), ErrorMessage(std::move(errorMessage)) {}
  String ClassName() const override { return u"EIdHTTPProtocolException"; }
  int ErrorCode;
  String ErrorMessage;  // the head of the error answer's body (at most 64 KiB of it)
};

// An address without scheme and server (and no earlier request), or a scheme other than http and https.
class EIdUnknownProtocol : public EIdException {
 public:
  EIdUnknownProtocol() : EIdException(u"Unknown Protocol") {}
  String ClassName() const override { return u"EIdUnknownProtocol"; }
};

// The connection was closed while a chunked body was read.
class EIdConnClosedGracefully : public EIdException {
 public:
  EIdConnClosedGracefully() : EIdException(u"Connection Closed Gracefully.") {}
  String ClassName() const override { return u"EIdConnClosedGracefully"; }
};

// A setting of the client that it cannot honour, named in the message; raised
// by a request before anything goes out.
class EIdUnsupportedSetting : public EIdException {
 public:
  using EIdException::EIdException;
  String ClassName() const override { return u"EIdUnsupportedSetting"; }
};

// An address that holds a control character.
class EIdInvalidURL : public EIdException {
 public:
  using EIdException::EIdException;
  String ClassName() const override { return u"EIdInvalidURL"; }
};

// A body that ended before its announced length.
class EIdIncompleteBody : public EIdException {
 public:
  using EIdException::EIdException;
  String ClassName() const override { return u"EIdIncompleteBody"; }
};

// An answer whose end cannot be told for certain: framing headers that are no
// length, or that contradict each other.
class EIdBadFraming : public EIdException {
 public:
  using EIdException::EIdException;
  String ClassName() const override { return u"EIdBadFraming"; }
};

// A 206 answer: this client never asks for a range, so it holds part of the file only.
class EIdPartialContent : public EIdException {
 public:
  explicit EIdPartialContent(const String& statusLine)
      : EIdException(u"The server sent only part of the file: " + statusLine) {}
  String ClassName() const override { return u"EIdPartialContent"; }
};

// No byte arrived within the read time-out, or the connection could not be made in time.
class EIdReadTimeout : public EIdException {
 public:
  using EIdException::EIdException;
  String ClassName() const override { return u"EIdReadTimeout"; }
};

// Any other network failure (name not resolved, refused, reset, TLS); the message is curl's text.
class EIdSocketError : public EIdException {
 public:
  using EIdException::EIdException;
  String ClassName() const override { return u"EIdSocketError"; }
};

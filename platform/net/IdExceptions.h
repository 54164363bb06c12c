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
  String ErrorMessage;  // the error answer's body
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

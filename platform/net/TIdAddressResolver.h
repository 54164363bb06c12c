#pragma once

#include <string>

#include "String.h"

struct Curl_URL;

// Decides which absolute http or https address a request goes to. It keeps the
// address of the last request, because an address without scheme and server
// means a place relative to the one fetched before (its folder).
class TIdAddressResolver {
 public:
  TIdAddressResolver() = default;
  ~TIdAddressResolver();
  TIdAddressResolver(const TIdAddressResolver&) = delete;
  TIdAddressResolver& operator=(const TIdAddressResolver&) = delete;

  // The absolute address, as ASCII text for curl; it becomes the base for the
  // next relative one. Raises EIdInvalidURL (control characters, malformed
  // address) or EIdUnknownProtocol (other scheme, or relative with no base).
  std::string Resolve(const String& address);
  // Scheme, server and port of the last resolved address ("http://host:80"):
  // two addresses with the same origin can share a connection.
  const std::string& Origin() const { return origin_; }

 private:
  Curl_URL* last_ = nullptr;
  std::string origin_;
};

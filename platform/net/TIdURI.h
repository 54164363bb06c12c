#pragma once

#include "String.h"

// Turns an address as the user or the server gave it into one that can stand
// in a request line: blanks and everything outside ASCII become %XX escapes of
// their UTF-8 bytes; escapes already present and all other printable ASCII stay
// as they are. Raises EIdInvalidURL for a control character (codes 0-31, 127),
// since no escaping could make the user's intent certain.
String NormaliseAddress(const String& address);

// The scheme in front of the first ":" when the address starts with one
// (letters, then letters, digits, "+", "-", "."), lower-cased; empty otherwise.
String AddressScheme(const String& address);

#pragma once

#include <string_view>

#include "String.h"

namespace net {

// The one percent-encoder of the program: the UTF-8 bytes of text, each as a
// %XX escape (upper-case hex digits) unless keep says that it stands for
// itself. A surrogate without its partner counts as U+FFFD.
String PercentEncode(std::u16string_view text, bool (*keep)(unsigned char byte));

// The characters that never need an escape anywhere in an address: A-Z a-z 0-9 - . _ ~
bool IsUnreserved(unsigned char byte);

// Turns an address as the user or the server gave it into one that can stand
// in a request line: blanks and everything outside ASCII become %XX escapes of
// their UTF-8 bytes; escapes already present and all other printable ASCII stay
// as they are. Raises EIdInvalidURL for a control character (codes 0-31, 127),
// since no escaping could make the user's intent certain.
String NormaliseAddress(const String& address);

// The scheme in front of the first ":" when the address starts with one
// (letters, then letters, digits, "+", "-", "."), lower-cased; empty otherwise.
String AddressScheme(const String& address);

}  // namespace net

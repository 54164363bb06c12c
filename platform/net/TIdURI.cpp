/*
 * Turns addresses into the escaped form a request line needs, and reads their scheme.
 * NormaliseAddress rejects control characters and then hands the rest to PercentEncode with a keep
 * rule that leaves printable ASCII alone; IsUnreserved is the stricter rule for values that must
 * escape everything else.
 */
#include "TIdURI.h"

#include "IdExceptions.h"
#include "StringHelpers.h"

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// What may stand in a request line as it is: printable ASCII but the blank.
bool IsPrintableAscii(unsigned char byte) { return byte > 32 && byte < 127; }

}  // namespace

String net::PercentEncode(std::u16string_view text, bool (*keep)(unsigned char byte)) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  String out;
  out.reserve(text.size());
  // The text is converted whole, so a surrogate pair becomes one UTF-8 sequence.
  for (unsigned char byte : rtl::ToUtf8(text)) {
    if (keep(byte)) {
      out.push_back(byte);
    } else {
      out.push_back(u'%');
      // The high nibble picks the first hex digit and the low nibble the second: byte 0xE9 gives
      // %E9, and a blank (32) gives %20.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

bool net::IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
         byte == '.' || byte == '_' || byte == '~';
}

String net::NormaliseAddress(const String& address) {
  for (char16_t c : address) {
    if (c < 32 || c == 127) throw EIdInvalidURL(u"Invalid characters in URL");
  }
  return PercentEncode(address, IsPrintableAscii);
}

String net::AddressScheme(const String& address) {
  if (address.empty() || !IsAsciiLetter(address[0])) return {};
  for (std::size_t i = 1; i < address.size(); ++i) {
    const char16_t c = address[i];
    if (c == u':') return rtl::AsciiLowerCase(std::u16string_view(address).substr(0, i));
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return {};
  }
  return {};
}

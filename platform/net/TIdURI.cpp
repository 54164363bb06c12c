#include "TIdURI.h"

#include "IdExceptions.h"

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

void AppendEscaped(String& out, unsigned char byte) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out.push_back(u'%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

}  // namespace

String NormaliseAddress(const String& address) {
  for (char16_t c : address) {
    if (c < 32 || c == 127) throw EIdInvalidURL(u"Invalid characters in URL");
  }
  String out;
  out.reserve(address.size());
  std::size_t i = 0;
  while (i < address.size()) {
    const char16_t c = address[i];
    if (c > 32 && c < 127) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Take a whole surrogate pair at once so it becomes one UTF-8 sequence.
    std::size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < address.size() && address[i + 1] >= 0xDC00 &&
        address[i + 1] <= 0xDFFF) {
      units = 2;
    }
    for (unsigned char byte : rtl::ToUtf8(std::u16string_view(address).substr(i, units))) {
      AppendEscaped(out, byte);
    }
    i += units;
  }
  return out;
}

String AddressScheme(const String& address) {
  if (address.empty() || !IsAsciiLetter(address[0])) return {};
  for (std::size_t i = 1; i < address.size(); ++i) {
    const char16_t c = address[i];
    if (c == u':') {
      String scheme = address.substr(0, i);
      for (char16_t& s : scheme) {
        if (s >= u'A' && s <= u'Z') s = static_cast<char16_t>(s - u'A' + u'a');
      }
      return scheme;
    }
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return {};
  }
  return {};
}

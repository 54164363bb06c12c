// Feeds arbitrary text to the address normalisation that every download and
// notification address passes through before it goes on the wire.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "IdExceptions.h"
#include "String.h"
#include "TIdURI.h"

namespace {

bool IsControl(char16_t c) { return c < 32 || c == 127; }
bool IsKept(char32_t c) { return c > 32 && c < 127; }

void AppendEscaped(String& out, unsigned byte) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out.push_back(u'%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// Escapes the UTF-8 form of one code point, written out here rather than taken
// from the run-time library so that a fault there shows up as well.
void AppendEscapedUtf8(String& out, char32_t cp) {
  if (cp < 0x80) {
    AppendEscaped(out, cp);
  } else if (cp < 0x800) {
    AppendEscaped(out, 0xC0 | (cp >> 6));
    AppendEscaped(out, 0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    AppendEscaped(out, 0xE0 | (cp >> 12));
    AppendEscaped(out, 0x80 | ((cp >> 6) & 0x3F));
    AppendEscaped(out, 0x80 | (cp & 0x3F));
  } else {
    AppendEscaped(out, 0xF0 | (cp >> 18));
    AppendEscaped(out, 0x80 | ((cp >> 12) & 0x3F));
    AppendEscaped(out, 0x80 | ((cp >> 6) & 0x3F));
    AppendEscaped(out, 0x80 | (cp & 0x3F));
  }
}

// What the address must become: printable ASCII other than the blank stays as
// it is (escapes already present included), every other character is escaped
// byte by byte, a lone U+DC80..U+DCFF counting as the byte it stands for
// (a parameter's byte that was not UTF-8) and any other surrogate without its
// partner as U+FFFD.
String Reference(const String& address) {
  String out;
  for (std::size_t i = 0; i < address.size(); ++i) {
    char32_t c = address[i];
    if (IsKept(c)) {
      out.push_back(static_cast<char16_t>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < address.size() && address[i + 1] >= 0xDC00 && address[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (address[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      AppendEscaped(out, c - 0xDC00);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendEscapedUtf8(out, c);
  }
  return out;
}

void Check(const String& address) {
  bool hasControl = false;
  bool plain = true;  // printable ASCII without blanks: must come back as it is
  for (char16_t c : address) {
    hasControl = hasControl || IsControl(c);
    plain = plain && IsKept(c);
  }

  String result;
  try {
    result = net::NormaliseAddress(address);
  } catch (const EIdInvalidURL&) {
    if (!hasControl) fuzz::Fail("an address without control characters was refused", address, String());
    return;
  }
  if (hasControl) fuzz::Fail("an address with a control character was accepted", address, result);

  for (char16_t c : result) {
    if (!IsKept(c)) fuzz::Fail("the result holds a blank, a control character or non-ASCII", address, result);
  }
  if (plain && result != address) fuzz::Fail("printable ASCII was changed", address, result);
  const String expected = Reference(address);
  if (result != expected) fuzz::Fail("the result differs from the escaping rules", expected, result);

  try {
    const String again = net::NormaliseAddress(result);
    if (again != result) fuzz::Fail("normalising twice changed the address", result, again);
  } catch (const EIdInvalidURL&) {
    fuzz::Fail("a normalised address was refused", result, String());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes once as UTF-16 code units (low byte first), so that lone
  // and paired surrogates come through, and once as UTF-8.
  String units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  Check(units);
  Check(rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}

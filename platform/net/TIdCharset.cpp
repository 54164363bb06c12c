/*
 * Decodes a body's bytes into a String by the charset named in a Content-Type. CharsetOf extracts
 * and lowercases the name, and SetNamed maps it onto one of four decodings. DecodeBody then
 * converts byte by byte for the single-byte sets, or hands UTF-8 to rtl::FromUtf8.
 */
#include "TIdCharset.h"

#include <string>

#include "StringHelpers.h"

namespace {

using rtl::AsciiLowerCase;
using rtl::TrimBlanks;

std::string CharsetOf(std::string_view contentType) {
  // Parameters start after the first semicolon, so the media type before it is skipped.
  std::size_t start = contentType.find(';');
  while (start != std::string_view::npos) {
    const std::size_t end = contentType.find(';', start + 1);
    std::string_view parameter =
        TrimBlanks(contentType.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && AsciiLowerCase(TrimBlanks(parameter.substr(0, equals))) == "charset") {
      std::string_view value = TrimBlanks(parameter.substr(equals + 1));
      // A quoted value loses its quotes, so charset="ISO-8859-1" yields iso-8859-1.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return AsciiLowerCase(value);
    }
    start = end;
  }
  return {};
}

// Code points of 0x80-0x9F in windows-1252; 0 where the set leaves a hole.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

enum class Set { Utf8, Latin1, Windows1252, Ascii };

Set SetNamed(const std::string& name) {
  if (name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" || name == "latin-1" ||
      name == "l1" || name == "iso-ir-100" || name == "cp819") {
    return Set::Latin1;
  }
  if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252") return Set::Windows1252;
  if (name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968") return Set::Ascii;
  // An unrecognised or empty name falls back to UTF-8.
  return Set::Utf8;
}

}  // namespace

String net::DecodeBody(std::string_view bytes, std::string_view contentType) {
  const Set set = SetNamed(CharsetOf(contentType));
  if (set == Set::Utf8) return rtl::FromUtf8(bytes);
  String out;
  out.reserve(bytes.size());
  for (unsigned char byte : bytes) {
    // Latin-1 bytes equal their code points, so each byte goes through unchanged, and below 0x80
    // all three single-byte sets agree.
    if (byte < 0x80 || set == Set::Latin1) {
      out.push_back(byte);
    } else if (set == Set::Windows1252 && byte < 0xA0) {
      // Byte 0x93, for example, reads entry 0x13 of the table, and a hole there gives U+FFFD.
      const char16_t mapped = kWindows1252High[byte - 0x80];
      out.push_back(mapped != 0 ? mapped : u'\uFFFD');
    } else {
      // Windows-1252 matches Latin-1from 0xA0 up, while US-ASCII has nothing above 0x7F, so those
      // bytes become U+FFFD.
      out.push_back(set == Set::Windows1252 ? char16_t(byte) : u'\uFFFD');
    }
  }
  return out;
}

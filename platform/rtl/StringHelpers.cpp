/*
 * Text helpers that touch ASCII only: trimming blanks and tabs, and a lower-casing template shared
 * by the byte and UTF-16 overloads.
 */
#include "StringHelpers.h"

namespace rtl {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

template <typename Char>
std::basic_string<Char> LowerCase(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) {
    // Only A-Z shift; every other unit is copied unchanged, UTF-8 bytes and surrogates included,
    // so "Ä" stays.
    if (c >= Char('A') && c <= Char('Z')) c = static_cast<Char>(c - Char('A') + Char('a'));
  }
  return out;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string AsciiLowerCase(std::string_view text) { return LowerCase(text); }

String AsciiLowerCase(std::u16string_view text) { return LowerCase(text); }

}  // namespace rtl

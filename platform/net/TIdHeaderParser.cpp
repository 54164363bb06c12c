#include "TIdHeaderParser.h"

#include <charconv>

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void TIdHeaderParser::Reset() { *this = TIdHeaderParser(); }

bool TIdHeaderParser::Line(std::string_view line) {
  if (complete_) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line starts a new block: whatever an interim block said is void.
    *this = TIdHeaderParser();
    statusLine_ = line;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), code_);
    }
    return false;
  }
  if (!line.empty()) {
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) Header(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    return false;
  }
  if (code_ >= 100 && code_ < 200) return false;  // end of an interim block

  complete_ = true;
  if (code_ == 204 || code_ == 304) {
    kind_ = TIdBodyKind::None;
  } else if (chunked_) {
    kind_ = TIdBodyKind::Chunked;
  } else if (contentLength_ == 0) {
    kind_ = TIdBodyKind::None;
  } else if (contentLength_ > 0) {
    kind_ = TIdBodyKind::Length;
  } else {
    kind_ = TIdBodyKind::UntilClose;
  }
  return true;
}

void TIdHeaderParser::Header(std::string_view name, std::string_view value) {
  if (EqualsNoCase(name, "Content-Length")) {
    std::int64_t length = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    contentLength_ = (error == std::errc() && end == value.data() + value.size()) ? length : -1;
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    chunked_ = ContainsNoCase(value, "chunked");
  } else if (EqualsNoCase(name, "Content-Type")) {
    contentType_ = value;
  }
}

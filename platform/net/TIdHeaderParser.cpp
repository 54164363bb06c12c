#include "TIdHeaderParser.h"

#include <limits>

#include "IdExceptions.h"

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

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The last coding of a Transfer-Encoding value, which decides how the body ends.
std::string_view LastCoding(std::string_view value) {
  const std::size_t comma = value.rfind(',');
  std::string_view last = Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
  const std::size_t parameters = last.find(';');
  return Trim(last.substr(0, parameters));
}

}  // namespace

void TIdHeaderParser::Reset() { *this = TIdHeaderParser(); }

bool TIdHeaderParser::Line(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line starts a new block: whatever an interim block said is void.
    *this = TIdHeaderParser();
    statusLine_ = line;
    return false;
  }
  if (line.empty()) return true;
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos) Header(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return false;
}

void TIdHeaderParser::Header(std::string_view name, std::string_view value) {
  if (EqualsNoCase(name, "Content-Length")) {
    // A list of equal values ("20000, 20000") is one length, as if sent once.
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = value.find(',', start);
      Length(Trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    transferCoded_ = true;
    chunked_ = EqualsNoCase(LastCoding(value), "chunked");
  } else if (EqualsNoCase(name, "Content-Type")) {
    contentType_ = value;
  }
}

void TIdHeaderParser::Length(std::string_view value) {
  std::uint64_t length = 0;
  bool tooLarge = false;
  for (char c : value) {
    if (c < '0' || c > '9') {
      lengthInvalid_ = true;
      return;
    }
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (length > (kMax - digit) / 10) tooLarge = true;
    if (!tooLarge) length = length * 10 + digit;
  }
  if (value.empty()) {
    lengthInvalid_ = true;
    return;
  }
  if (tooLarge) {
    lengthTooLarge_ = true;
    return;
  }
  if (lengthSeen_ && length != length_) lengthsDiffer_ = true;
  lengthSeen_ = true;
  length_ = length;
}

void TIdHeaderParser::CheckFraming() const {
  if (lengthInvalid_) throw EIdBadFraming(u"The server announced an invalid length");
  if (lengthTooLarge_) throw EIdBadFraming(u"The server announced an impossibly large length");
  if (lengthsDiffer_) throw EIdBadFraming(u"The server announced two different lengths");
  // Chunks end a body by themselves, and curl reads them whatever length is
  // announced besides. Any other coding beside a length leaves open which of
  // the two ends the body.
  if (lengthSeen_ && transferCoded_ && !chunked_) {
    throw EIdBadFraming(u"The server announced both a length and a transfer coding");
  }
}

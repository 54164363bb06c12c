#include "TIdHeaderParser.h"

#include <limits>
#include <string>

#include "IdExceptions.h"
#include "StringHelpers.h"

namespace {

using rtl::AsciiLowerCase;
using rtl::TrimBlanks;

// The last coding of a Transfer-Encoding value, which decides how the body ends.
std::string_view LastCoding(std::string_view value) {
  const std::size_t comma = value.rfind(',');
  std::string_view last = TrimBlanks(comma == std::string_view::npos ? value : value.substr(comma + 1));
  const std::size_t parameters = last.find(';');
  return TrimBlanks(last.substr(0, parameters));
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
  if (colon != std::string_view::npos) Header(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1)));
  return false;
}

void TIdHeaderParser::Header(std::string_view name, std::string_view value) {
  const std::string field = AsciiLowerCase(name);
  if (field == "content-length") {
    // A list of equal values ("20000, 20000") is one length, as if sent once.
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = value.find(',', start);
      Length(TrimBlanks(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else if (field == "transfer-encoding") {
    transferCoded_ = true;
    chunked_ = AsciiLowerCase(LastCoding(value)) == "chunked";
  } else if (field == "content-type") {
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

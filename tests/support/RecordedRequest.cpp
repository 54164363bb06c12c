/*
 * Parses the head of an HTTP request as the test server received it, and answers lookups on it.
 * Parse splits the request line at its first and last space into method and target, then splits
 * the target at "?" into path and query. It then reads one header per CRLF-ended line up to the
 * blank line, keeping in order both the raw line and a name with its trimmed value. Header matches
 * names regardless of case and returns the first match.
 */
#include "RecordedRequest.h"

#include <strings.h>

namespace testsupport {

namespace {

std::string Trim(std::string text) {
  const std::size_t first = text.find_first_not_of(" \t");
  // A value made only of blanks and tabs trims to empty.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Sizes are compared first, so that a longer key sharing a prefix with name cannot match.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

bool RecordedRequest::Parse(const std::string& head, RecordedRequest& out) {
  out.head = head;
  std::size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string::npos) return false;
  out.requestLine = head.substr(0, lineEnd);
  const std::size_t firstSpace = out.requestLine.find(' ');
  const std::size_t lastSpace = out.requestLine.rfind(' ');
  // Two distinct spaces are needed, so "GET /" fails. For "GET /a?b=1 HTTP/1.1": method GET,
  // target /a?b=1, path /a, query b=1.
  if (firstSpace == std::string::npos || lastSpace == firstSpace) return false;
  out.method = out.requestLine.substr(0, firstSpace);
  out.target = out.requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::size_t question = out.target.find('?');
  // With no "?", substr(0, npos) takes the whole target as the path.
  out.path = out.target.substr(0, question);
  out.query = question == std::string::npos ? std::string() : out.target.substr(question + 1);

  std::size_t at = lineEnd + 2;
  while (at < head.size()) {
    lineEnd = head.find("\r\n", at);
    // Stops at the blank line that ends the head, or at a last line without CRLF, which is
    // dropped.
    if (lineEnd == std::string::npos || lineEnd == at) break;
    std::string line = head.substr(at, lineEnd - at);
    const std::size_t colon = line.find(':');
    // A line without a colon keeps the whole line as its name, with an empty value; duplicate
    // names are all kept.
    out.headers.emplace_back(line.substr(0, colon),
                             colon == std::string::npos ? std::string() : Trim(line.substr(colon + 1)));
    out.headerLines.push_back(std::move(line));
    at = lineEnd + 2;
  }
  return true;
}

}  // namespace testsupport

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// A request as the scripted server received it.
struct RecordedRequest {
  int connection = 0;                    // 1 for the first connection the server accepted, 2 for the next...
  int sequence = 0;                      // 1 for the first request on its connection, 2 for the next...
  std::string head;                      // request line and header lines exactly as received, through the blank line
  std::string requestLine;               // without its CR LF, e.g. "GET /a?b=1 HTTP/1.1"
  std::string method;                    // "GET"
  std::string target;                    // "/a?b=1"
  std::string path;                      // "/a"
  std::string query;                     // "b=1" (without "?"), empty when none
  std::vector<std::string> headerLines;  // "Name: value" as received, without CR LF, in order
  std::vector<std::pair<std::string, std::string>> headers;  // the same split at the colon, value trimmed
  std::string body;                                          // as long as its Content-Length said

  // The first header of that name (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
  // The header names in the order they came.
  std::vector<std::string> HeaderNames() const;

  // Parses a head (request line and headers up to the blank line); false when it is not one.
  static bool Parse(const std::string& head, RecordedRequest& out);
};

}  // namespace testsupport

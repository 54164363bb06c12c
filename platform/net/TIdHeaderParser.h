#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the body of an answer is delimited, which decides its work events.
enum class TIdBodyKind {
  None,        // no body: Content-Length 0, 204, 304
  Length,      // Content-Length > 0
  Chunked,     // Transfer-Encoding chunked
  UntilClose,  // neither: the body ends when the server closes
};

// Follows the header lines of an answer as curl hands them over, one line
// each, interim (1xx) blocks included. curl frames the answer (status code,
// length, end of the body); this keeps what curl does not tell: the status
// line as received, the Content-Type, and whether the framing headers are
// sound. curl takes the last of several lengths and the leading digits of a
// malformed one, and reads on until close past one that overflows, so such
// an answer would end somewhere the server never meant.
class TIdHeaderParser {
 public:
  void Reset();
  // Returns true for the blank line that ends a header block (interim or
  // final: curl's status code tells which).
  bool Line(std::string_view line);

  const std::string& StatusLine() const { return statusLine_; }
  const std::string& ContentType() const { return contentType_; }
  bool Chunked() const { return chunked_; }
  // Raises EIdBadFraming when the block's framing headers contradict each
  // other or are no length at all.
  void CheckFraming() const;

 private:
  void Header(std::string_view name, std::string_view value);
  void Length(std::string_view value);

  std::string statusLine_;
  std::string contentType_;
  bool chunked_ = false;
  bool transferCoded_ = false;
  bool lengthSeen_ = false;
  bool lengthInvalid_ = false;
  bool lengthTooLarge_ = false;
  bool lengthsDiffer_ = false;
  std::uint64_t length_ = 0;
};

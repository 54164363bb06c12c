#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How the body of an answer is delimited, which decides its work events.
enum class TIdBodyKind {
  None,        // no body: Content-Length 0, 204, 304
  Length,      // Content-Length > 0
  Chunked,     // Transfer-Encoding chunked (any Content-Length besides is void)
  UntilClose,  // neither: the body ends when the server closes
};

// Follows the header lines of an answer as curl hands them over, one line
// each, interim (1xx) blocks included, up to the end of the final block.
class TIdHeaderParser {
 public:
  void Reset();
  // Returns true for the blank line that ends the final header block; lines
  // after that (trailers of a chunked body) are ignored.
  bool Line(std::string_view line);

  bool Complete() const { return complete_; }
  int Code() const { return code_; }
  const std::string& StatusLine() const { return statusLine_; }
  // The announced length, -1 when there is none or the body is chunked.
  std::int64_t ContentLength() const { return kind_ == TIdBodyKind::Chunked ? -1 : contentLength_; }
  TIdBodyKind BodyKind() const { return kind_; }
  const std::string& ContentType() const { return contentType_; }

 private:
  void Header(std::string_view name, std::string_view value);

  bool complete_ = false;
  int code_ = 0;
  std::string statusLine_;
  std::int64_t contentLength_ = -1;
  bool chunked_ = false;
  std::string contentType_;
  TIdBodyKind kind_ = TIdBodyKind::None;
};

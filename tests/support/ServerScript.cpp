/*
 * Builds ServerScript step lists: each builder appends one ScriptStep and returns the script for
 * chaining, and the text-making builders (Head, Body, Chunk, LastChunk, MalformedChunk) all come
 * down to Raw send steps. The static helpers assemble whole answers with their framing header
 * ahead of any extra headers. PatternBytes computes each byte from its absolute position alone, so
 * any slice can be rebuilt on its own.
 */
#include "ServerScript.h"

#include <cstdio>

namespace testsupport {

namespace {

// Fills the fields of byte and timing steps; count, chunked and action keep their defaults.
ScriptStep Step(ScriptStep::Kind kind, std::string bytes, std::size_t piece, std::chrono::milliseconds delay) {
  ScriptStep step;
  step.kind = kind;
  step.bytes = std::move(bytes);
  step.piece = piece;
  step.delay = delay;
  return step;
}

}  // namespace

std::string PatternBytes(std::size_t count, std::size_t offset) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = offset + i;
    // Not periodic at any block size a client might use, so a lost or doubled block shows.
    bytes[i] = static_cast<char>((at * 7 + at / 251 + at / 65521) & 0xFF);
  }
  return bytes;
}

std::string ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Unknown codes still get a reason, so the status line keeps all three parts.
    default: return "Status";
  }
}

ServerScript& ServerScript::Raw(std::string bytes) {
  steps_.push_back(Step(ScriptStep::Kind::Send, std::move(bytes), 0, {}));
  return *this;
}

ServerScript& ServerScript::Head(int status, const HeaderList& headers) {
  return Head(status, ReasonPhrase(status), headers);
}

ServerScript& ServerScript::Head(int status, const std::string& reason, const HeaderList& headers) {
  // Head(404, {{"Content-Type", "text/plain"}}) yields "HTTP/1.1 404 Not Found", CR LF,
  // "Content-Type: text/plain", CR LF, then the blank line.
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  return Raw(text + "\r\n");
}

ServerScript& ServerScript::Chunk(const std::string& bytes) {
  char size[32];
  // Lowercase hex without leading zeros: a 300-byte chunk starts with "12c"; an empty string gives
  // "0\r\n\r\n", the same bytes as LastChunk.
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return Raw(size + bytes + "\r\n");
}

ServerScript& ServerScript::LastChunk() { return Raw("0\r\n\r\n"); }

ServerScript& ServerScript::MalformedChunk() { return Raw("zz\r\nnot a chunk\r\n"); }

ServerScript& ServerScript::Trickle(std::string bytes, std::size_t piece, std::chrono::milliseconds delay) {
  // A piece of 0 becomes 1 so that Run's Trickle loop always advances.
  steps_.push_back(Step(ScriptStep::Kind::Trickle, std::move(bytes), piece == 0 ? 1 : piece, delay));
  return *this;
}

ServerScript& ServerScript::Sleep(std::chrono::milliseconds delay) {
  steps_.push_back(Step(ScriptStep::Kind::Sleep, {}, 0, delay));
  return *this;
}

ServerScript& ServerScript::Close() {
  steps_.push_back(Step(ScriptStep::Kind::Close, {}, 0, {}));
  return *this;
}

ServerScript& ServerScript::Reset() {
  steps_.push_back(Step(ScriptStep::Kind::Reset, {}, 0, {}));
  return *this;
}

ServerScript& ServerScript::Stall() {
  steps_.push_back(Step(ScriptStep::Kind::Stall, {}, 0, {}));
  return *this;
}

ServerScript& ServerScript::Pattern(std::uint64_t count, bool chunked) {
  ScriptStep step;
  step.kind = ScriptStep::Kind::Pattern;
  step.count = count;
  step.chunked = chunked;
  steps_.push_back(std::move(step));
  return *this;
}

ServerScript& ServerScript::Call(std::function<void()> action) {
  ScriptStep step;
  step.kind = ScriptStep::Kind::Call;
  step.action = std::move(action);
  steps_.push_back(std::move(step));
  return *this;
}

ServerScript ServerScript::WithLength(int status, std::string body, const HeaderList& extra) {
  // The length is taken before the body is moved; extra headers follow it in the given order.
  HeaderList headers{{"Content-Length", std::to_string(body.size())}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  ServerScript script;
  script.Head(status, headers);
  // An empty body adds no send step; the header alone says Content-Length: 0.
  if (!body.empty()) script.Body(std::move(body));
  return script;
}

ServerScript ServerScript::PatternBody(int status, std::size_t bytes, const HeaderList& extra) {
  return WithLength(status, PatternBytes(bytes), extra);
}

ServerScript ServerScript::Chunked(int status, const std::vector<std::string>& pieces, const HeaderList& extra) {
  HeaderList headers{{"Transfer-Encoding", "chunked"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  ServerScript script;
  script.Head(status, headers);
  for (const std::string& piece : pieces) script.Chunk(piece);
  // The last chunk is added even when pieces is empty, giving an empty chunked body.
  script.LastChunk();
  return script;
}

ServerScript ServerScript::UntilClose(int status, std::string body, const HeaderList& extra) {
  HeaderList headers{{"Connection", "close"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  ServerScript script;
  script.Head(status, headers);
  if (!body.empty()) script.Body(std::move(body));
  // Closing after the body is what marks the body's end for the client.
  script.Close();
  return script;
}

}  // namespace testsupport

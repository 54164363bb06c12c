#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// count bytes of a fixed pattern, as if cut from one endless stream at
// offset: a test can rebuild any part of a body to compare with what arrived.
std::string PatternBytes(std::size_t count, std::size_t offset = 0);

// The usual reason phrase for a status ("Not Found" for 404); "Status" for unknown ones.
std::string ReasonPhrase(int status);

// One thing the server does while it answers a request.
struct ScriptStep {
  enum class Kind {
    Send,     // bytes as they are
    Trickle,  // bytes in pieces of `piece` bytes with `delay` after each
    Sleep,    // wait `delay` (ends early when the client goes away)
    Close,    // orderly close (FIN)
    Reset,    // abortive close (RST, SO_LINGER 0)
    Stall,    // never go on: wait until the client goes away or the server stops
    Pattern,  // `count` bytes of PatternBytes, made as they are sent (chunked: one chunk per piece)
    Call,     // run `action` on the server's thread, then go on
  };
  Kind kind = Kind::Send;
  std::string bytes;
  std::size_t piece = 0;
  std::chrono::milliseconds delay{0};
  std::uint64_t count = 0;
  bool chunked = false;
  std::function<void()> action;
};

// What the server does to answer one request, step by step. When the steps
// are done and none closed the connection, it waits for the next request on
// the same connection (keep-alive).
class ServerScript {
 public:
  ServerScript& Raw(std::string bytes);
  // "HTTP/1.1 <status> <reason>", the headers in this order, the blank line.
  ServerScript& Head(int status, const HeaderList& headers = {});
  ServerScript& Head(int status, const std::string& reason, const HeaderList& headers);
  ServerScript& Body(std::string bytes) { return Raw(std::move(bytes)); }
  // One chunk of a chunked body: hex size, CR LF, the bytes, CR LF. (An empty
  // one is the terminating chunk, as the framing has it.)
  ServerScript& Chunk(const std::string& bytes);
  // The terminating zero-size chunk and the blank line.
  ServerScript& LastChunk();
  // A chunk whose size line is not hexadecimal.
  ServerScript& MalformedChunk();
  ServerScript& Trickle(std::string bytes, std::size_t piece, std::chrono::milliseconds delay);
  ServerScript& Sleep(std::chrono::milliseconds delay);
  ServerScript& Close();
  ServerScript& Reset();
  ServerScript& Stall();
  // count bytes of PatternBytes without holding them all: for bodies larger
  // than a test should keep in memory. UINT64_MAX never ends. chunked sends
  // them as chunks (without the last chunk).
  ServerScript& Pattern(std::uint64_t count, bool chunked = false);
  // Runs action when the script gets there, while the client waits for the rest.
  ServerScript& Call(std::function<void()> action);

  const std::vector<ScriptStep>& Steps() const { return steps_; }

  // Common answers. extra headers come after the framing header.
  // Content-Length framing.
  static ServerScript WithLength(int status, std::string body, const HeaderList& extra = {});
  // Content-Length framing around PatternBytes(bytes).
  static ServerScript PatternBody(int status, std::size_t bytes, const HeaderList& extra = {});
  // Transfer-Encoding: chunked, one chunk per piece, then the last chunk.
  static ServerScript Chunked(int status, const std::vector<std::string>& pieces, const HeaderList& extra = {});
  // Neither length nor chunks: "Connection: close", the body, then the server closes.
  static ServerScript UntilClose(int status, std::string body, const HeaderList& extra = {});

 private:
  std::vector<ScriptStep> steps_;
};

}  // namespace testsupport

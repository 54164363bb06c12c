#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordedRequest.h"
#include "ServerScript.h"

namespace testsupport {

// An HTTP server on 127.0.0.1 with a port of its own, for tests. It answers
// each request with a script (see ServerScript): the script routed to the
// request's path, else the next queued one, else the default (a 404 with a
// short body). Connections are kept open between requests unless a script
// closes them, and each runs on a thread of its own. Every request is
// recorded with the number of the connection it came on.
//
// The destructor stops the server and returns promptly even while scripts
// sleep or stall or a client holds its connection open.
class ScriptedHttpServer {
 public:
  ScriptedHttpServer();  // listens at once; raises std::runtime_error if it cannot
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  int Port() const;
  std::string HostPort() const;                    // "127.0.0.1:<port>"
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path

  // Every request whose path (the target without its query) is path gets this script.
  void On(const std::string& path, ServerScript script);
  // Scripts for requests without a route, one per request, in this order.
  void Enqueue(ServerScript script);
  // The answer when there is neither a route nor a queued script.
  void SetDefault(ServerScript script);

  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  int ConnectionCount() const;  // connections accepted so far
  // True once the server noticed that the client closed (or reset) that
  // connection. Tests wait for it, as for the request count, with AwaitState.
  bool ClientClosed(int connection) const;
  // Bytes the server sent on that connection so far (the kernel took them, the client may not have).
  std::uint64_t BytesSent(int connection) const;

  // Stops accepting, ends every script and closes every connection. Idempotent.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport

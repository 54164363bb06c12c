/*
 * Runs a loopback HTTP server for tests. The constructor binds a port the system picks and starts
 * an accept thread, which gives each accepted connection a worker thread running Serve. Serve
 * reads one request at a time, records it, picks a script by route, queue or fallback, and runs
 * its steps until one ends the connection. Every blocking wait polls the socket together with an
 * eventfd, so Stop's single write wakes all threads and they can be joined. The mutex guards
 * routes, queue, fallback, recorded requests and the per-connection counters, which the test
 * thread reads while workers write them.
 */
#include "ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Ok goes on; ClientGone covers a peer that closed, reset or failed and an oversized head; Stopped
// means Stop was called. Callers end the current step on anything but Ok.
enum class Io { Ok, ClientGone, Stopped };

constexpr std::size_t kMaxHead = 64 * 1024;

// Rounds up so poll does not wake just before the deadline and spin: 2.3 ms left gives 3, and a
// deadline already passed gives 0.
int PollTimeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

struct ScriptedHttpServer::State {
  int listenFd = -1;
  int wakeFd = -1;  // an eventfd that becomes readable for good when the server stops
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;
  std::map<std::string, ServerScript> routes;
  std::deque<ServerScript> queue;
  ServerScript fallback = ServerScript::WithLength(404, "not found", {{"Content-Type", "text/plain"}});
  std::vector<RecordedRequest> requests;
  // Both vectors grow by one entry per accepted connection under the mutex, so their size is the
  // number of connections accepted.
  std::vector<bool> clientClosed;   // by connection number - 1
  std::vector<std::uint64_t> sent;  // by connection number - 1
  std::vector<std::thread> workers;

  void AcceptLoop();
  void Serve(int fd, int number);
  ServerScript Choose(const std::string& path);
  void MarkClientClosed(int number);

  Io WaitFor(int fd, short events, Clock::time_point* deadline);
  Io Receive(int fd, std::string& buffer);
  Io SendAll(int fd, const std::string& bytes, int number);
  Io SendPattern(int fd, const ScriptStep& step, int number);
  Io Pause(int fd, std::chrono::milliseconds delay);
  Io StallUntilGone(int fd);
  Io ReadRequest(int fd, std::string& buffer, RecordedRequest& request);
  Io Run(int fd, const ScriptStep& step, bool& closed, int number);
};

ScriptedHttpServer::ScriptedHttpServer() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.wakeFd < 0 || s.listenFd < 0) throw std::runtime_error("scripted server: no socket");
  const int yes = 1;
  setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads the chosen one back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s.listenFd, 64) != 0 ||
      getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(s.listenFd);
    close(s.wakeFd);
    throw std::runtime_error(std::string("scripted server: cannot listen: ") + std::strerror(errno));
  }
  s.port = ntohs(address.sin_port);
  // The thread captures State by reference; the destructor calls Stop, which joins it before State
  // is freed.
  s.acceptor = std::thread([&s] { s.AcceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() { Stop(); }

void ScriptedHttpServer::Stop() {
  State& s = *state_;
  // exchange makes every call after the first return at once, e.g. the destructor after an
  // explicit Stop.
  if (s.stopping.exchange(true)) return;
  const std::uint64_t one = 1;
  // Nothing reads the eventfd, so after this write it stays readable and every present and later
  // poll in AcceptLoop and the workers returns.
  [[maybe_unused]] const auto written = write(s.wakeFd, &one, sizeof one);
  // The acceptor is joined first so that no new worker can be appended after the list is taken
  // below.
  if (s.acceptor.joinable()) s.acceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s.mutex);
    // The list is swapped out under the lock and joined outside it, because workers take the mutex
    // while finishing and would block forever on a held lock.
    workers.swap(s.workers);
  }
  for (std::thread& worker : workers) worker.join();
  // The descriptors are closed only after every thread is joined, so no thread polls a closed
  // descriptor.
  close(s.listenFd);
  close(s.wakeFd);
}

int ScriptedHttpServer::Port() const { return state_->port; }

std::string ScriptedHttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(state_->port); }

std::string ScriptedHttpServer::Url(const std::string& path) const { return "http://" + HostPort() + path; }

void ScriptedHttpServer::On(const std::string& path, ServerScript script) {
  std::lock_guard lock(state_->mutex);
  state_->routes.insert_or_assign(path, std::move(script));
}

void ScriptedHttpServer::Enqueue(ServerScript script) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(script));
}

void ScriptedHttpServer::SetDefault(ServerScript script) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(script);
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t ScriptedHttpServer::RequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

int ScriptedHttpServer::ConnectionCount() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->clientClosed.size());
}

bool ScriptedHttpServer::ClientClosed(int connection) const {
  std::lock_guard lock(state_->mutex);
  // Numbers outside 1..accepted, such as 0, give false instead of indexing out of range.
  return connection >= 1 && connection <= static_cast<int>(state_->clientClosed.size()) &&
         state_->clientClosed[connection - 1];
}

std::uint64_t ScriptedHttpServer::BytesSent(int connection) const {
  std::lock_guard lock(state_->mutex);
  return connection >= 1 && connection <= static_cast<int>(state_->sent.size()) ? state_->sent[connection - 1] : 0;
}

void ScriptedHttpServer::State::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    // On EINTR the revents stay 0, so the loop only rechecks stopping and polls again.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Checked after every wake, so the write to wakeFd in Stop ends the loop even when a
    // connection is pending too.
    if (stopping) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int yes = 1;
    // Disables Nagle's algorithm so small trickled pieces leave at once instead of being combined.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard lock(mutex);
    clientClosed.push_back(false);
    sent.push_back(0);
    // The counters are extended before the worker starts and under the same lock, so index number
    // - 1 is valid wherever the worker uses it; numbers start at 1.
    const int number = static_cast<int>(clientClosed.size());
    workers.emplace_back([this, fd, number] { Serve(fd, number); });
  }
}

void ScriptedHttpServer::State::Serve(int fd, int number) {
  std::string buffer;
  bool closed = false;
  for (int sequence = 1; !closed; ++sequence) {
    RecordedRequest request;
    const Io read = ReadRequest(fd, buffer, request);
    if (read != Io::Ok) {
      // A stop leaves the connection unmarked; only a client that left counts as closed.
      if (read == Io::ClientGone) MarkClientClosed(number);
      break;
    }
    request.connection = number;
    request.sequence = sequence;
    // Copied because the request is moved into the list next.
    const std::string path = request.path;
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(request));
    }

    // The request is recorded before its script runs, so a test sees it even when the script then
    // sleeps or stalls.
    const ServerScript script = Choose(path);
    for (const ScriptStep& step : script.Steps()) {
      const Io result = Run(fd, step, closed, number);
      if (result == Io::ClientGone) MarkClientClosed(number);
      if (result != Io::Ok) {
        closed = true;
        break;
      }
      // Close, Reset and Stall set closed; a step that set it and returned Ok still skips the
      // remaining steps.
      if (closed) break;
    }
  }
  // After a Reset step has set SO_LINGER to 0, this close sends the RST.
  close(fd);
}

ServerScript ScriptedHttpServer::State::Choose(const std::string& path) {
  std::lock_guard lock(mutex);
  // A route serves every request for its path and wins over the queue; a queued script is used
  // once. The copy returned lets the worker run it without holding the lock.
  if (const auto route = routes.find(path); route != routes.end()) return route->second;
  if (!queue.empty()) {
    ServerScript next = std::move(queue.front());
    queue.pop_front();
    return next;
  }
  return fallback;
}

void ScriptedHttpServer::State::MarkClientClosed(int number) {
  std::lock_guard lock(mutex);
  clientClosed[number - 1] = true;
}

// Waits until fd is ready for events, the deadline (if any) passed (Ok, with
// nothing ready), or the server stops.
Io ScriptedHttpServer::State::WaitFor(int fd, short events, Clock::time_point* deadline) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    // A null deadline waits without limit; poll ignores a negative fd, which Pause uses to wait on
    // the deadline and wakeFd alone.
    const int ready = poll(fds, 2, deadline != nullptr ? PollTimeout(*deadline) : -1);
    if (stopping) return Io::Stopped;
    if (ready < 0 && errno == EINTR) continue;
    // Ok is also returned on timeout or a poll error, so callers check for themselves whether
    // anything became ready.
    return Io::Ok;
  }
}

Io ScriptedHttpServer::State::Receive(int fd, std::string& buffer) {
  for (;;) {
    char chunk[16384];
    // Returns after one successful read; a zero-byte read is the client's orderly close, and any
    // error other than EINTR or would-block also counts as the client gone.
    const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return Io::Ok;
    }
    if (got == 0) return Io::ClientGone;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::ClientGone;
    if (const Io waited = WaitFor(fd, POLLIN, nullptr); waited != Io::Ok) return waited;
  }
}

Io ScriptedHttpServer::State::SendAll(int fd, const std::string& bytes, int number) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t put = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      std::lock_guard lock(mutex);
      // Counted per accepted piece under the lock, so BytesSent grows while a large body is still
      // going out.
      sent[number - 1] += static_cast<std::uint64_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const Io waited = WaitFor(fd, POLLOUT, nullptr); waited != Io::Ok) return waited;
      continue;
    }
    return Io::ClientGone;
  }
  // A send that finished still reports Stopped once Stop was called, so the script ends there.
  return stopping ? Io::Stopped : Io::Ok;
}

Io ScriptedHttpServer::State::SendPattern(int fd, const ScriptStep& step, int number) {
  constexpr std::uint64_t kPiece = 64 * 1024;
  for (std::uint64_t at = 0; at < step.count; at += kPiece) {
    const std::size_t size = static_cast<std::size_t>(std::min(kPiece, step.count - at));
    std::string piece = PatternBytes(size, static_cast<std::size_t>(at));
    if (step.chunked) {
      char line[32];
      std::snprintf(line, sizeof line, "%zx\r\n", size);
      piece = line + piece + "\r\n";
    }
    if (const Io put = SendAll(fd, piece, number); put != Io::Ok) return put;
  }
  return Io::Ok;
}

// Sleeps, but notices a client that goes away meanwhile.
Io ScriptedHttpServer::State::Pause(int fd, std::chrono::milliseconds delay) {
  const Clock::time_point deadline = Clock::now() + delay;
  bool watchClient = true;
  while (Clock::now() < deadline) {
    if (!watchClient) {
      Clock::time_point until = deadline;
      // fd would stay readable while the next request sits unread, making poll return at once; so
      // the rest of the delay waits only on the deadline and wakeFd.
      return WaitFor(-1, 0, &until);
    }
    Clock::time_point until = deadline;
    if (const Io waited = WaitFor(fd, POLLIN, &until); waited != Io::Ok) return waited;
    char probe;
    // MSG_PEEK leaves the byte for ReadRequest; MSG_DONTWAIT is needed because WaitFor also
    // returns Ok on a timeout with nothing ready.
    const ssize_t got = recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Io::ClientGone;
    if (got > 0) watchClient = false;  // the next request is waiting; leave it for later
  }
  return Io::Ok;
}

// Reads and drops everything until Receive reports the client gone or the server stopping; it
// never returns Ok.
Io ScriptedHttpServer::State::StallUntilGone(int fd) {
  std::string discard;
  for (;;) {
    discard.clear();
    if (const Io got = Receive(fd, discard); got != Io::Ok) return got;
  }
}

Io ScriptedHttpServer::State::ReadRequest(int fd, std::string& buffer, RecordedRequest& request) {
  std::size_t end;
  // buffer persists across calls on one connection, so bytes already received from a following
  // request are kept for the next call.
  while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
    // A head over kMaxHead bytes with no blank line ends the connection as if the client left, and
    // nothing is recorded.
    if (buffer.size() > kMaxHead) return Io::ClientGone;
    if (const Io got = Receive(fd, buffer); got != Io::Ok) return got;
  }
  const std::string head = buffer.substr(0, end + 4);
  buffer.erase(0, end + 4);
  // The result of Parse is not checked; the request is recorded and answered either way.
  RecordedRequest::Parse(head, request);
  std::size_t bodyLength = 0;
  // Without a Content-Length header the body is taken as empty.
  if (const auto length = request.Header("Content-Length")) bodyLength = std::stoul(*length);
  while (buffer.size() < bodyLength) {
    if (const Io got = Receive(fd, buffer); got != Io::Ok) return got;
  }
  request.body = buffer.substr(0, bodyLength);
  // Bytes beyond the body stay in buffer as the start of the next request.
  buffer.erase(0, bodyLength);
  return Io::Ok;
}

Io ScriptedHttpServer::State::Run(int fd, const ScriptStep& step, bool& closed, int number) {
  switch (step.kind) {
    case ScriptStep::Kind::Send: return SendAll(fd, step.bytes, number);
    case ScriptStep::Kind::Pattern: return SendPattern(fd, step, number);
    case ScriptStep::Kind::Call:
      // The action runs on this worker thread while the client waits; a Call step without an
      // action just goes on.
      if (step.action) step.action();
      return stopping ? Io::Stopped : Io::Ok;
    case ScriptStep::Kind::Trickle:
      // piece is at least 1, so the loop advances: 10 bytes in pieces of 4 go out as 4, 4 and 2,
      // each followed by the delay, the last one too.
      for (std::size_t at = 0; at < step.bytes.size(); at += step.piece) {
        if (const Io put = SendAll(fd, step.bytes.substr(at, step.piece), number); put != Io::Ok) return put;
        if (const Io paused = Pause(fd, step.delay); paused != Io::Ok) return paused;
      }
      return Io::Ok;
    case ScriptStep::Kind::Sleep: return Pause(fd, step.delay);
    case ScriptStep::Kind::Close: {
      closed = true;
      // SHUT_WR sends FIN but keeps the read side open for the drain below.
      shutdown(fd, SHUT_WR);
      // Read on until the client closes too, so unread bytes never turn the close into a reset.
      std::string discard;
      // The drain lasts at most 2 seconds; a client still connected then gets Ok and Serve's
      // close.
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < deadline) {
        Clock::time_point until = deadline;
        if (const Io waited = WaitFor(fd, POLLIN, &until); waited != Io::Ok) return waited;
        char chunk[4096];
        const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        // A zero-byte read means the client closed as well, reported as ClientGone so Serve marks
        // the connection closed.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          return Io::ClientGone;
        }
      }
      return Io::Ok;
    }
    case ScriptStep::Kind::Reset: {
      closed = true;
      // Linger on with a zero timeout makes the later close drop unsent data and send RST.
      const linger hard{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      return Io::Ok;  // the close that follows sends the reset
    }
    // closed is set so no further request is read on this connection once the client leaves.
    case ScriptStep::Kind::Stall: closed = true; return StallUntilGone(fd);
  }
  // Reached only for a kind value outside the enumerators.
  return Io::Ok;
}

}  // namespace testsupport

/*
 * Tests the scripted test server itself, partly through TIdHTTP and partly through RawClient, a
 * bare loopback socket that sends hand-written request bytes and reads back every byte. They check
 * the order in which the server picks a script (route, then queue, then a 404 answer), answers to
 * pipelined requests on one connection, that destroying the server closes connections whose
 * scripts stall or sleep, and that pattern bodies, plain or chunked, arrive whole and match
 * BytesSent.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NetTestSupport.h"

using namespace std::chrono_literals;
using nettest::Capture;
using testsupport::ScriptedHttpServer;
using testsupport::ServerScript;

namespace {

// A bare client, to see what the server does without curl in between.
class RawClient {
 public:
  // The constructor connects at once and only records failure in connected_, so tests check
  // Connected() before sending; the destructor closes fd_ either way.
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    // MSG_NOSIGNAL makes a send on a closed socket return an error instead of raising SIGPIPE; the
    // assertion requires the whole string to go out in one call.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Everything until the server closes, or what came before the deadline.
  std::string ReadUntilClosed(bool* closed = nullptr) {
    std::string all;
    // One deadline covers all rounds: each poll waits only for the time left, so the whole read
    // lasts at most StateDeadline.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::StateDeadline;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      // A timeout or poll error ends reading and leaves *closed untouched, so a caller can tell a
      // silent server from one that closed.
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[4096];
      const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      // recv returning 0 (orderly close) or an error counts as closed.
      if (got <= 0) {
        if (closed != nullptr) *closed = true;
        break;
      }
      all.append(chunk, static_cast<std::size_t>(got));
    }
    return all;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(ScriptedServer, RoutesComeBeforeTheQueueAndTheQueueBeforeTheDefault) {
  ScriptedHttpServer server;
  server.On("/route", ServerScript::WithLength(200, "route"));
  server.Enqueue(ServerScript::WithLength(200, "first"));
  server.Enqueue(ServerScript::WithLength(200, "second"));
  TIdHTTP http(nullptr);
  http.ReadTimeout = 5000ms;
  // The queue answers /a and later /b in order, while /route?x=1 is served by its route in
  // between. Once the queue is empty, /c gets 404, which the client raises with the status line as
  // its message.
  EXPECT_EQ(http.Get(nettest::U(server.Url("/a"))), u"first");
  EXPECT_EQ(http.Get(nettest::U(server.Url("/route?x=1"))), u"route");
  EXPECT_EQ(http.Get(nettest::U(server.Url("/b"))), u"second");
  EXPECT_EQ(Capture([&] { http.Get(nettest::U(server.Url("/c"))); }).message, "HTTP/1.1 404 Not Found");
  // The second request is the routed one: the route matched on the path alone, and the query was
  // recorded separately.
  EXPECT_EQ(server.Requests().at(1).query, "x=1");
}

TEST(ScriptedServer, AnswersPipelinedRequestsInOrderOnOneConnection) {
  ScriptedHttpServer server;
  server.On("/one", ServerScript::WithLength(200, "1"));
  server.On("/two", ServerScript::WithLength(200, "2").Close());
  RawClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  // Both requests go out in one send; the Close() on /two ends the connection after the second
  // answer, which lets ReadUntilClosed return with closed set.
  client.Send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.1\r\nHost: x\r\n\r\n");
  bool closed = false;
  const std::string answers = client.ReadUntilClosed(&closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(answers,
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n1"
            "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n2");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_EQ(requests[1].sequence, 2);
  // head keeps the request bytes verbatim, including the blank line that ends them.
  EXPECT_EQ(requests[0].head, "GET /one HTTP/1.1\r\nHost: x\r\n\r\n");
}

TEST(ScriptedServer, StopsWhileScriptsStallOrSleep) {
  auto server = std::make_unique<ScriptedHttpServer>();
  // Stall never answers, and Sleep(60s) would hold its answer for a minute.
  server->On("/stall", ServerScript().Stall());
  server->On("/sleep", ServerScript().Sleep(60s).Raw("late"));
  RawClient stalled(server->Port());
  RawClient sleeping(server->Port());
  stalled.Send("GET /stall HTTP/1.1\r\n\r\n");
  sleeping.Send("GET /sleep HTTP/1.1\r\n\r\n");
  // Waiting until both requests are recorded ensures both scripts are running before the server is
  // destroyed.
  ASSERT_TRUE(testsupport::AwaitState("both requests arrive", [&] { return server->RequestCount() == 2; }));

  server.reset();  // must not wait for the scripts

  bool stallClosed = false;
  bool sleepClosed = false;
  // Each client sees the close with no bytes, so "late" was never written.
  EXPECT_EQ(stalled.ReadUntilClosed(&stallClosed), "");
  EXPECT_EQ(sleeping.ReadUntilClosed(&sleepClosed), "");
  EXPECT_TRUE(stallClosed);
  EXPECT_TRUE(sleepClosed);
}

}  // namespace

namespace {

TEST(ScriptedServer, MadePatternBodiesAreThePatternAndCountAsSent) {
  ScriptedHttpServer server;
  const std::uint64_t size = 200000;  // not a whole number of the server's pieces
  server.On("/plain", ServerScript().Head(200, {{"Content-Length", std::to_string(size)}}).Pattern(size).Close());
  server.On("/chunked",
            ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Pattern(size, true).LastChunk().Close());
  for (const char* path : {"/plain", "/chunked"}) {
    SCOPED_TRACE(path);
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    const std::string answer = client.ReadUntilClosed(&closed);
    EXPECT_TRUE(closed);
    const int connection = server.Requests().back().connection;
    // Everything the server sent reached the client, the head and the chunk lines included.
    EXPECT_EQ(server.BytesSent(connection), answer.size());
    // The body starts after the blank line that ends the head.
    std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    if (std::string(path) == "/chunked") {
      std::string decoded;
      // Each chunk is a hex length line, CRLF, the data, and CRLF, and a zero length ends the
      // body. For "5\r\nhello\r\n0\r\n\r\n" the line ends at 1, the length is 5 and "hello" is
      // kept, then at = 1+2+5+2 = 10 lands on the 0.
      for (std::size_t at = 0;;) {
        const std::size_t line = body.find("\r\n", at);
        const std::size_t length = std::stoul(body.substr(at, line - at), nullptr, 16);
        if (length == 0) break;
        decoded += body.substr(line + 2, length);
        at = line + 2 + length + 2;
      }
      body = decoded;
    }
    EXPECT_TRUE(body == testsupport::PatternBytes(size)) << body.size() << " bytes";
  }
}

}  // namespace

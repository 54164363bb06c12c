/*
 * Checks how TIdHTTP::Get fails against a scripted local server. Error statuses and redirects
 * raise EIdHTTPProtocolException and keep the body out of the stream. Refused settings raise
 * before any request goes out. Broken, non-HTTP or stalled answers raise socket, incomplete-body
 * or read-timeout errors, and exceptions from handlers or from the target stream come out of Get.
 * Each HttpTest case registers a script on server, runs Get inside Capture or try/catch, then
 * checks the raised class and message, Response() and the work events an EventLog recorded. The
 * two HttpConnect tests build their own client: one aims at a port whose server is gone, the other
 * at a listener with a full queue.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "NetTestSupport.h"

using namespace std::chrono_literals;
using nettest::Capture;
using nettest::EventLog;
using nettest::FullDiskStream;
using nettest::HttpTest;
using nettest::MemoryStream;
using nettest::Raised;
using nettest::U;
using nettest::Utf8;
using testsupport::PatternBytes;
using testsupport::ServerScript;

namespace {

// Every case runs on the same fixture client in turn. A case with code 0 must return normally and
// write its body to the stream; every other case must raise with the status line as message and
// the kept error body in ErrorMessage.
TEST_F(HttpTest, ErrorStatusRaisesWithItsStatusLineAndKeepsTheBodyOutOfTheStream) {
  struct Case {
    const char* name;
    ServerScript script;
    int code;
    std::string statusLine;
    std::string body;
  };
  // Numbered lines are appended until the page holds at least 300000 bytes, well past the 65536
  // bytes that head keeps, so the large case shows the cut.
  std::string large;
  while (large.size() < 300000) large += "Error page text, line " + std::to_string(large.size()) + "\n";
  // Of a long error page only the head is kept, and only that much is read.
  const std::string head = large.substr(0, 64 * 1024);
  // The 299 row marks the boundary: a status below 300 counts as success, so its row carries code
  // 0 and an empty status line.
  const Case cases[] = {
      {"small 404", ServerScript::WithLength(404, "no such file"), 404, "HTTP/1.1 404 Not Found", "no such file"},
      {"large 500", ServerScript::WithLength(500, large), 500, "HTTP/1.1 500 Internal Server Error", head},
      {"chunked 503", ServerScript::Chunked(503, {"busy, ", "try later"}), 503, "HTTP/1.1 503 Service Unavailable",
       "busy, try later"},
      {"own reason phrase", ServerScript().Head(403, "Go Away", {{"Content-Length", "2"}}).Body("no"), 403,
       "HTTP/1.1 403 Go Away", "no"},
      {"299 is a success", ServerScript::WithLength(299, "x"), 0, "", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.On("/e", c.script);
    MemoryStream stream;
    EventLog log(http, &stream);
    try {
      http.Get(Url("/e"), stream);
      EXPECT_EQ(c.code, 0) << "returned normally";
      EXPECT_EQ(stream.bytes, c.body);
      // continue skips the checks after the catch, which hold only for the rows that raise.
      continue;
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(Utf8(e.Message()), c.statusLine);
      EXPECT_EQ(e.ErrorCode, c.code);
      EXPECT_TRUE(Utf8(e.ErrorMessage) == c.body) << "error body differs";
    }
    // An error answer leaves the target stream empty, while its body is still reported as work
    // below.
    EXPECT_EQ(stream.bytes.size(), 0u);
    EXPECT_EQ(Utf8(http.Response().ResponseText), c.statusLine);
    EXPECT_EQ(http.Response().ResponseCode, c.code);
    // The window shows progress for error pages too.
    log.ExpectWellFormed();
    // The reported work equals the kept error body, e.g. 12 for "no such file" and 65536 for the
    // large 500 page.
    EXPECT_EQ(log.LastWorkCount(), static_cast<std::int64_t>(c.body.size()));
    // Every event saw an empty stream, so no error byte reached the target even for a moment
    // during the transfer.
    for (const EventLog::Event& event : log.events) EXPECT_EQ(event.streamSize, 0);
  }
}

// Each status, 304 included, must raise with its own code. The server count rising by exactly one,
// with /old as the last path, shows the Location target /new was never requested; 304 comes with
// no body and so gives no work events.
TEST_F(HttpTest, RedirectsAreNotFollowed) {
  const int statuses[] = {301, 302, 303, 307, 308, 304};
  for (int status : statuses) {
    SCOPED_TRACE(status);
    server.On("/old",
              ServerScript::WithLength(status, status == 304 ? "" : "moved", {{"Location", server.Url("/new")}}));
    server.On("/new", ServerScript::WithLength(200, "the new place"));
    const std::size_t before = server.RequestCount();
    MemoryStream stream;
    EventLog log(http, &stream);
    try {
      http.Get(Url("/old"), stream);
      ADD_FAILURE() << "returned normally";
    } catch (const EIdHTTPProtocolException& e) {
      EXPECT_EQ(e.ErrorCode, status);
    }
    EXPECT_EQ(stream.bytes, "");
    EXPECT_EQ(server.RequestCount(), before + 1);
    EXPECT_EQ(server.Requests().back().path, "/old");
    if (status == 304) {
      EXPECT_TRUE(log.events.empty());
    }
  }
}

// Each row starts from a default TIdHTTPStored and changes one setting. A row with a refusal
// expects EIdUnsupportedSetting with that exact text, no events and no request reaching the
// server; a null refusal expects a normal download of "x".
TEST_F(HttpTest, SettingsTheClientCannotHonourAreRefusedBeforeAnythingGoesOut) {
  struct Row {
    const char* name;
    void (*change)(TIdHTTPStored&);
    const char* refusal;  // nullptr: the request goes ahead
  };
  const Row rows[] = {
      {"follow redirects", [](TIdHTTPStored& s) { s.HandleRedirects = true; },
       "HandleRedirects True is not supported: redirects are never followed"},
      {"HTTP/1.0", [](TIdHTTPStored& s) { s.ProtocolVersion = TIdHTTPProtocolVersion::pv1_0; },
       "ProtocolVersion pv1_0 is not supported: requests go out as HTTP/1.1"},
      {"another option", [](TIdHTTPStored& s) { s.HTTPOptions.insert(THTTPOption::hoKeepOrigProtocol); },
       "HTTPOptions other than hoForceEncodeParams are not supported"},
      {"proxy server", [](TIdHTTPStored& s) { s.ProxyParams.ProxyServer = u"proxy.example"; },
       "A proxy is not supported: the client connects directly"},
      {"proxy port", [](TIdHTTPStored& s) { s.ProxyParams.ProxyPort = 3128; },
       "A proxy is not supported: the client connects directly"},
      {"request body", [](TIdHTTPStored& s) { s.Request.ContentLength = 0; },
       "Request.ContentLength is not supported: a GET sends no body"},
      {"request range", [](TIdHTTPStored& s) { s.Request.ContentRangeStart = 0; },
       "Request.ContentRange is not supported: a GET sends no body"},
      {"credentials", [](TIdHTTPStored& s) { s.Request.BasicAuthentication = true; },
       "Request.BasicAuthentication is not supported: no credentials are sent"},
      // Values that matter only beside a refused one go ahead.
      {"redirect count", [](TIdHTTPStored& s) { s.RedirectMaximum = 0; }, nullptr},
      {"auth retries", [](TIdHTTPStored& s) { s.MaxAuthRetries = 0; }, nullptr},
      {"no options", [](TIdHTTPStored& s) { s.HTTPOptions.clear(); }, nullptr},
  };
  // The default answer serves any path, so the rows that go ahead need no route of their own.
  server.SetDefault(ServerScript::WithLength(200, "x"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Resetting HTTPStored first keeps the previous row's change out of this one.
    http.HTTPStored = TIdHTTPStored();
    row.change(http.HTTPStored);
    const std::size_t before = server.RequestCount();
    MemoryStream stream;
    EventLog log(http, &stream);
    if (row.refusal == nullptr) {
      http.Get(Url("/a.zip"), stream);
      EXPECT_EQ(stream.bytes, "x");
      EXPECT_EQ(server.RequestCount(), before + 1);
      continue;
    }
    const Raised expected{"EIdUnsupportedSetting", row.refusal};
    const Raised intoMemory = Capture([&] { http.Get(Url("/a.zip")); });
    const Raised intoStream = Capture([&] { http.Get(Url("/a.zip"), stream); });
    // Both Get overloads, into memory and into a stream, must refuse in the same words.
    for (const Raised& raised : {intoMemory, intoStream}) {
      EXPECT_EQ(raised.className, expected.className);
      EXPECT_EQ(raised.message, expected.message);
    }
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(server.RequestCount(), before);
  }
}

// Each case must raise the given class with a message containing the given text. The events stay
// well formed with the body not complete, and BodyReceived and the stream both equal the bytes
// that arrived before the break, e.g. 5000 of the 20000 announced.
TEST_F(HttpTest, BrokenBodiesRaiseAfterOnWorkEnd) {
  // A reset throws away what the client has not read yet: the server resets
  // only once the client has reported the part before it.
  std::atomic<std::int64_t> reported{0};
  // untilReported(n) makes a script step that holds the server until the client's OnWork has
  // reported at least n bytes, so the reset after it cannot drop bytes the test expects in the
  // stream.
  const auto untilReported = [&reported](std::int64_t bytes) {
    return [&reported, bytes] {
      static_cast<void>(testsupport::AwaitState("the client reports the first " + std::to_string(bytes) + " bytes",
                                                [&] { return reported >= bytes; }));
    };
  };
  struct Case {
    const char* name;
    ServerScript script;
    std::string className;
    std::string message;  // a part of the message
    std::int64_t received;
  };
  const Case cases[] = {
      {"length cut short", ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(5000)).Close(),
       "EIdIncompleteBody", "Connection closed after 5000 of 20000 bytes", 5000},
      {"length cut before any byte", ServerScript().Head(200, {{"Content-Length", "10"}}).Close(), "EIdIncompleteBody",
       "Connection closed after 0 of 10 bytes", 0},
      {"chunked cut short",
       ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(PatternBytes(3000)).Close(),
       "EIdConnClosedGracefully", "Connection Closed Gracefully.", 3000},
      {"malformed chunk",
       ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk("abc").MalformedChunk().Close(),
       "EIdSocketError", "", 3},
      {"reset in the middle",
       ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(4000)).Call(untilReported(4000)).Reset(),
       "EIdSocketError", "reset", 4000},
      {"reset of a body read until close",
       ServerScript().Head(200, {{"Connection", "close"}}).Body(PatternBytes(4000)).Call(untilReported(4000)).Reset(),
       "EIdSocketError", "reset", 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.On("/b", c.script);
    MemoryStream stream;
    EventLog log(http, &stream);
    // reported is shared by all cases and starts from zero each time, so a previous case's count
    // cannot release the next wait early.
    reported = 0;
    log.onWork = [&reported](std::int64_t count) { reported = count; };
    const Raised raised = Capture([&] { http.Get(Url("/b"), stream); });
    EXPECT_EQ(raised.className, c.className);
    // The malformed chunk row has an empty fragment, which any message contains; for that row only
    // the next line's non-empty check applies.
    EXPECT_NE(raised.message.find(c.message), std::string::npos) << raised.message;
    EXPECT_FALSE(raised.message.empty());
    log.ExpectWellFormed();
    EXPECT_FALSE(log.Last().bodyComplete);
    EXPECT_FALSE(http.Response().BodyComplete);
    EXPECT_EQ(http.Response().BodyReceived, c.received);
    EXPECT_EQ(static_cast<std::int64_t>(stream.bytes.size()), c.received);
  }
}

// Answers without a usable status line all end as EIdSocketError, and since no body began, no work
// events appear.
TEST_F(HttpTest, AnswersThatAreNotHttpRaiseSocketErrors) {
  const std::pair<const char*, ServerScript> cases[] = {
      {"closed without a word", ServerScript().Close()},
      {"no status line", ServerScript().Raw("hello there\r\n\r\n").Close()},
      {"reset before the answer", ServerScript().Reset()},
  };
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    server.On("/x", script);
    EventLog log(http);
    const Raised raised = Capture([&] { http.Get(Url("/x")); });
    EXPECT_EQ(raised.className, "EIdSocketError");
    EXPECT_FALSE(raised.message.empty());
    EXPECT_TRUE(log.events.empty());
  }
}

// The 300 ms time-out keeps each stall short. bodyBegan marks cases where headers arrived: there
// Begin and End must both appear, while a missing or half-sent status line must give no events at
// all.
TEST_F(HttpTest, ReadTimesOutWhenNoByteArrives) {
  http.ReadTimeout = 300ms;
  struct Case {
    const char* name;
    ServerScript script;
    bool bodyBegan;
  };
  const Case cases[] = {
      {"no answer", ServerScript().Stall(), false},
      {"headers only", ServerScript().Head(200, {{"Content-Length", "100"}}).Stall(), true},
      {"part of the body", ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk("abc").Stall(), true},
      {"part of a status line", ServerScript().Raw("HTTP/1.1 20").Stall(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.On("/slow", c.script);
    MemoryStream stream;
    EventLog log(http, &stream);
    const Raised raised = Capture([&] { http.Get(Url("/slow"), stream); });
    EXPECT_EQ(raised.className, "EIdReadTimeout");
    EXPECT_EQ(raised.message, "Read timed out");
    EXPECT_FALSE(http.Response().BodyComplete);
    if (c.bodyBegan) {
      log.ExpectWellFormed();
    } else {
      EXPECT_TRUE(log.events.empty());
    }
  }
}

TEST_F(HttpTest, BytesThatKeepComingKeepTheReadTimeOutAway) {
  // The body takes 2.5 s, longer than the time-out, in gaps of a twentieth
  // of it: a time-out counted from the request rather than from the last
  // byte fails the transfer, and no gap comes near the time-out even on a
  // machine busy with other work.
  http.ReadTimeout = 2s;
  const std::string body = PatternBytes(25);
  // 25 single bytes 100 ms apart make the 2.5 s body.
  server.On("/trickle", ServerScript().Head(200, {{"Content-Length", "25"}}).Trickle(body, 1, 100ms));
  MemoryStream stream;
  http.Get(Url("/trickle"), stream);
  EXPECT_EQ(stream.bytes, body);
}

// Each case clears the other handlers and installs one that throws. For OnWorkBegin and OnWork the
// exception must come out of Get unchanged, after OnWorkEnd ran once and saw BodyComplete false.
// The OnIdle handler throws a plain std::runtime_error, which shows as "std::exception", and
// OnWorkEnd never runs.
TEST_F(HttpTest, AHandlersExceptionIsRaisedFromGetAfterOnWorkEnd) {
  struct Case {
    const char* name;
    std::function<void(TIdHTTP&)> arm;
    bool bodyBegan;
  };
  const Case cases[] = {
      {"OnWorkBegin",
       [](TIdHTTP& h) {
         h.OnWorkBegin = [](TObject*, TWorkMode, std::int64_t) { throw EArgumentException(u"begin"); };
       },
       true},
      {"OnWork",
       [](TIdHTTP& h) { h.OnWork = [](TObject*, TWorkMode, std::int64_t) { throw EArgumentException(u"work"); }; },
       true},
      {"OnIdle", [](TIdHTTP& h) { h.OnIdle = [] { throw std::runtime_error("idle"); }; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For OnIdle the answer never comes, so the handler's error ends the request before any body.
    server.On("/h", c.bodyBegan ? ServerScript().Raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                                     PatternBytes(100000))
                                : ServerScript().Stall());
    MemoryStream stream;
    int ends = 0;
    bool completeAtEnd = true;
    // The fixture client is reused, so the previous case's throwing handler is cleared before the
    // next one is armed.
    http.OnWorkBegin = nullptr;
    http.OnWork = nullptr;
    http.OnIdle = nullptr;
    http.OnWorkEnd = [&](TObject*, TWorkMode) {
      ++ends;
      completeAtEnd = http.Response().BodyComplete;
    };
    c.arm(http);
    const Raised raised = Capture([&] { http.Get(Url("/h"), stream); });
    EXPECT_EQ(raised.className, c.bodyBegan ? "EArgumentException" : "std::exception");
    EXPECT_EQ(ends, c.bodyBegan ? 1 : 0);
    if (c.bodyBegan) {
      EXPECT_FALSE(completeAtEnd);
    }
    EXPECT_FALSE(http.Response().BodyComplete);
  }
}

// FullDiskStream throws EWriteError once a write would pass 100000 bytes of the 500000-byte body.
// Get passes that error on, the reported work stays at or below the capacity, and the client then
// serves another request.
TEST_F(HttpTest, AStreamThatCannotWriteStopsTheTransfer) {
  server.On("/big", ServerScript::WithLength(200, PatternBytes(500000)));
  FullDiskStream stream(100000);
  EventLog log(http, &stream);
  try {
    http.Get(Url("/big"), stream);
    ADD_FAILURE() << "returned normally";
  } catch (const EWriteError& e) {
    EXPECT_EQ(e.Message(), u"No space left on device");
  }
  log.ExpectWellFormed();
  EXPECT_FALSE(log.Last().bodyComplete);
  EXPECT_FALSE(http.Response().BodyComplete);
  EXPECT_LE(log.LastWorkCount(), 100000);
  // Comparing against PatternBytes of the same length shows the stored bytes are an unbroken
  // prefix of the body, with no gap or repeat.
  EXPECT_EQ(stream.bytes, PatternBytes(stream.bytes.size()));

  // The client stays usable.
  server.On("/small", ServerScript::WithLength(200, "ok"));
  EXPECT_EQ(http.Get(Url("/small")), u"ok");
}

// The server is destroyed at the end of the inner block, so nothing listens on its port any more
// and the connect is refused. Searching for "onnect" matches both "connect" and "Connect".
TEST(HttpConnect, RefusedConnectionRaisesSocketError) {
  int port = 0;
  {
    testsupport::ScriptedHttpServer gone;
    port = gone.Port();
  }
  TIdHTTP http(nullptr);
  http.ConnectTimeout = 2000ms;
  const Raised raised = Capture([&] { http.Get(U("http://127.0.0.1:" + std::to_string(port) + "/")); });
  EXPECT_EQ(raised.className, "EIdSocketError");
  EXPECT_NE(raised.message.find("onnect"), std::string::npos) << raised.message;
}

TEST(HttpConnect, ConnectGivesUpAfterTheConnectTimeout) {
  // A listener whose queue is full drops new connection attempts, as an unreachable host would.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // The address was zero-initialised, so bind took port 0; getsockname reads back the port the
  // system chose.
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }

  TIdHTTP http(nullptr);
  http.ConnectTimeout = 300ms;
  const Raised raised =
      Capture([&] { http.Get(U("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/")); });
  EXPECT_EQ(raised.className, "EIdReadTimeout");
  // curl words it either way: "Failed to connect ... Timeout was reached" or "Connection timeout after ...".
  EXPECT_NE(raised.message.find("onnect"), std::string::npos) << raised.message;

  for (int filler : fillers) close(filler);
  close(listener);
}

}  // namespace

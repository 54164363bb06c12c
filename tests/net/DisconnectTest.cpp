#include <gtest/gtest.h>

#include <atomic>

#include "NetTestSupport.h"

using namespace std::chrono_literals;
using nettest::Capture;
using nettest::EventLog;
using nettest::HttpTest;
using nettest::MemoryStream;
using nettest::Raised;
using testsupport::PatternBytes;
using testsupport::ServerScript;

namespace {

enum class Kind { Length, Chunked, UntilClose };
enum class From { OnWork, OnIdle };

struct DisconnectCase {
  Kind kind;
  From from;
};

// The first part of the body arrives at once, and then nothing more: only a
// Disconnect ends the wait (a client that misses it runs into its read
// time-out, which the test sees as an error).
ServerScript PausingBody(Kind kind) {
  const std::string first = PatternBytes(40000);
  ServerScript script;
  switch (kind) {
    case Kind::Length: script.Head(200, {{"Content-Length", "100000"}}).Body(first).Stall(); break;
    case Kind::Chunked: script.Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(first).Stall(); break;
    case Kind::UntilClose: script.Head(200, {{"Connection", "close"}}).Body(first).Stall(); break;
  }
  return script;
}

void PrintTo(const DisconnectCase& c, std::ostream* out) {
  static const char* const kinds[] = {"length", "chunked", "until close"};
  *out << kinds[static_cast<int>(c.kind)] << (c.from == From::OnWork ? " from OnWork" : " from OnIdle");
}

class Disconnecting : public HttpTest, public testing::WithParamInterface<DisconnectCase> {};

TEST_P(Disconnecting, StopsTheBodyWhereTheLastReportLeftIt) {
  const DisconnectCase c = GetParam();
  server.On("/file", PausingBody(c.kind));
  MemoryStream stream;
  EventLog log(http, &stream);
  int workAtDisconnect = -1;
  if (c.from == From::OnWork) {
    log.onWork = [&](std::int64_t) {
      if (workAtDisconnect < 0) workAtDisconnect = log.CountOf(EventLog::Kind::Work);
      http.Disconnect();
    };
  } else {
    http.OnIdle = [&] {
      if (http.Response().BodyReceived > 0) http.Disconnect();
    };
  }

  const Raised raised = Capture([&] { http.Get(Url("/file"), stream); });

  if (c.kind == Kind::Chunked) {
    EXPECT_EQ(raised.className, "EIdConnClosedGracefully");
    EXPECT_EQ(raised.message, "Connection Closed Gracefully.");
  } else {
    EXPECT_EQ(raised.className, "") << raised.message;
  }
  log.ExpectWellFormed();
  if (c.from == From::OnWork) {
    EXPECT_EQ(log.CountOf(EventLog::Kind::Work), workAtDisconnect) << "work reported after Disconnect";
  }
  EXPECT_FALSE(log.Last().bodyComplete);
  EXPECT_FALSE(http.Response().BodyComplete);
  // The stream holds exactly what was reported, and nothing after the cut.
  EXPECT_EQ(static_cast<std::int64_t>(stream.bytes.size()), log.LastWorkCount());
  EXPECT_EQ(http.Response().BodyReceived, log.LastWorkCount());
  EXPECT_LE(stream.bytes.size(), 40000u);
  EXPECT_EQ(stream.bytes, PatternBytes(stream.bytes.size()));

  EXPECT_TRUE(nettest::ClientCloses(server, 1)) << "connection left open";
  http.OnIdle = nullptr;
  log.onWork = nullptr;
  server.On("/next", ServerScript::WithLength(200, "next"));
  EXPECT_EQ(http.Get(Url("/next")), u"next");
  EXPECT_EQ(server.Requests().back().connection, 2);
}

std::string CaseName(const testing::TestParamInfo<DisconnectCase>& info) {
  static const char* const kinds[] = {"Length", "Chunked", "UntilClose"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) +
         (info.param.from == From::OnWork ? "FromOnWork" : "FromOnIdle");
}

INSTANTIATE_TEST_SUITE_P(
    BodyKinds, Disconnecting,
    testing::Values(DisconnectCase{Kind::Length, From::OnWork}, DisconnectCase{Kind::Chunked, From::OnWork},
                    DisconnectCase{Kind::UntilClose, From::OnWork}, DisconnectCase{Kind::Length, From::OnIdle},
                    DisconnectCase{Kind::Chunked, From::OnIdle}, DisconnectCase{Kind::UntilClose, From::OnIdle}),
    CaseName);

TEST_F(HttpTest, DisconnectWhileWaitingForTheAnswerEndsGetQuietly) {
  const std::pair<const char*, ServerScript> cases[] = {
      {"nothing sent", ServerScript().Stall()},
      {"headers half sent", ServerScript().Raw("HTTP/1.1 200 OK\r\nContent-Len").Stall()},
  };
  int connection = 0;
  for (const auto& [name, script] : cases) {
    SCOPED_TRACE(name);
    server.On("/silent", script);
    EventLog log(http);
    int idleCalls = 0;
    http.OnIdle = [&] {
      ++idleCalls;
      http.Disconnect();
    };
    // Nothing of an answer was there to break off, so there is nothing to report.
    const Raised raised = Capture([&] { http.Get(Url("/silent")); });
    EXPECT_EQ(raised.className, "") << raised.message;
    EXPECT_EQ(idleCalls, 1);
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(nettest::ClientCloses(server, ++connection));
  }
}

TEST_F(HttpTest, DisconnectDuringAnErrorAnswersBodyEndsGetQuietly) {
  // The error page is what the cancel broke off: the window must not show it as an error.
  const std::pair<const char*, ServerScript> bodies[] = {
      {"length", ServerScript().Head(500, {{"Content-Length", "1000000"}}).Body(PatternBytes(1000)).Stall()},
      {"chunked", ServerScript().Head(500, {{"Transfer-Encoding", "chunked"}}).Chunk(PatternBytes(1000)).Stall()},
  };
  for (From from : {From::OnWork, From::OnIdle}) {
    for (const auto& [name, script] : bodies) {
      SCOPED_TRACE(std::string(name) + (from == From::OnWork ? " from OnWork" : " from OnIdle"));
      server.On("/a.zip", script);
      MemoryStream stream;
      EventLog log(http, &stream);
      http.OnIdle = nullptr;
      if (from == From::OnWork) {
        log.onWork = [&](std::int64_t) { http.Disconnect(); };
      } else {
        http.OnIdle = [&] {
          if (http.Response().BodyReceived > 0) http.Disconnect();
        };
      }
      const Raised raised = Capture([&] { http.Get(Url("/a.zip"), stream); });
      EXPECT_EQ(raised.className, "") << raised.message;
      EXPECT_EQ(http.Response().ResponseCode, 500);
      log.ExpectWellFormed();
      EXPECT_EQ(log.LastWorkCount(), 1000);
      EXPECT_EQ(stream.bytes, "");
      EXPECT_TRUE(nettest::ClientCloses(server, server.Requests().back().connection)) << "connection left open";
    }
  }
  http.OnIdle = nullptr;
}

// A request broken off or timed out leaves no connection for the next one:
// what the server still sends must not be read as the next answer. curl
// closes the connection of a transfer removed unfinished by itself (the
// Disconnecting cases and the time-out here show it); a Disconnect that came
// with the answer's last bytes finds the transfer finished, and there only
// the client's own close drops the connection.
TEST_F(HttpTest, ABrokenOffOrTimedOutRequestLeavesNoConnectionBehind) {
  struct Case {
    const char* name;
    ServerScript script;
    bool disconnect;  // from OnWork; otherwise the read time-out ends the request
    std::string className;
  };
  const Case cases[] = {
      {"a Disconnect with the last block", ServerScript::PatternBody(200, 32768), true, ""},
      {"a read time-out in the body",
       ServerScript().Head(200, {{"Content-Length", "100000"}}).Body(PatternBytes(1000)).Stall(), false,
       "EIdReadTimeout"},
  };
  server.On("/next", ServerScript::WithLength(200, "next"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.On("/a.zip", c.script);
    MemoryStream stream;
    EventLog log(http, &stream);
    if (c.disconnect) log.onWork = [&](std::int64_t) { http.Disconnect(); };
    http.ReadTimeout = c.disconnect ? 5s : 300ms;
    EXPECT_EQ(Capture([&] { http.Get(Url("/a.zip"), stream); }).className, c.className);
    const int connection = server.Requests().back().connection;
    EXPECT_TRUE(nettest::ClientCloses(server, connection)) << "connection left open";
    log.onWork = nullptr;
    http.ReadTimeout = 5s;
    EXPECT_EQ(http.Get(Url("/next")), u"next");
    EXPECT_EQ(server.Requests().back().connection, connection + 1);
  }
}

TEST_F(HttpTest, OnIdleIsCalledWhileTheServerIsSilent) {
  // The server answers only once the client has been idle three times: the
  // window's event loop must keep turning while it waits.
  http.IdleSlice = 20ms;
  std::atomic<int> idleCalls{0};
  http.OnIdle = [&] { ++idleCalls; };
  server.On("/late", ServerScript()
                         .Call([&] {
                           static_cast<void>(testsupport::AwaitState("the client is idle three times while it waits",
                                                                     [&] { return idleCalls >= 3; }));
                         })
                         .Raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  EXPECT_EQ(http.Get(Url("/late")), u"ok");
  EXPECT_GE(idleCalls, 3);
}

}  // namespace

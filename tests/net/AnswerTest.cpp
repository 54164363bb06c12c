// Answers whose framing is odd, contradictory or endless: where their body
// ends is curl's reading of them, and what the client keeps of a body that
// is not the archive has a bound.
#include <gtest/gtest.h>

#include <cstdint>

#include "NetTestSupport.h"

using namespace std::chrono_literals;
using nettest::Capture;
using nettest::EventLog;
using nettest::HttpTest;
using nettest::MemoryStream;
using nettest::Raised;
using nettest::U;
using nettest::Utf8;
using testsupport::PatternBytes;
using testsupport::ServerScript;

namespace {

// The bound on the body bytes the client keeps of an answer that is not written to the caller's
// stream; both the error text and the returned text are cut to it.
constexpr std::int64_t kKept = 64 * 1024;
// 100 << 20 is 104857600 bytes; ExpectDropped lets the server have sent under a quarter of it.
constexpr std::uint64_t kHundredMiB = 100ull << 20;
// As a Pattern count, a body the server never runs out of.
constexpr std::uint64_t kEndless = UINT64_MAX;

TEST_F(HttpTest, EachAnswerEndsWhereItsFramingSaysOrFailsSayingWhy) {
  struct Case {
    const char* name;
    std::string head;  // status line and headers, without the blank line
    std::string body;
    std::string className;  // empty: Get returns
    std::string message;
    std::string stored;           // what the stream holds afterwards
    std::int64_t announced = -1;  // OnWorkBegin's count; -1: no work events at all
  };
  const std::string body = PatternBytes(20000);
  // 1388 is 5000 in hexadecimal, so this is one chunk of exactly 5000 pattern bytes and then the
  // empty last chunk.
  const std::string chunked5000 = "1388\r\n" + PatternBytes(5000) + "\r\n0\r\n\r\n";
  const std::string both = "The server announced both a length and a transfer coding";
  const std::string differ = "The server announced two different lengths";
  const std::string invalid = "The server announced an invalid length";
  // Every row that is refused as bad framing stores nothing and has no work events: it fails
  // before the body starts. Rows in chunks announce 0, having no size up front.
  const Case cases[] = {
      // Chunks end the body; a length beside them is void, as curl reads it.
      {"a length and chunks", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nTransfer-Encoding: chunked\r\n", chunked5000,
       "", "", PatternBytes(5000), 0},
      {"chunks and a length", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5000\r\n", chunked5000,
       "", "", PatternBytes(5000), 0},
      {"a length and another coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 20000\r\n", body,
       "EIdBadFraming", both, ""},
      {"lengths 5000, then 20000", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Length: 20000\r\n", body,
       "EIdBadFraming", differ, ""},
      {"lengths 20000, then 5000", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nContent-Length: 5000\r\n", body,
       "EIdBadFraming", differ, ""},
      {"a list of two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 20000, 5000\r\n", body, "EIdBadFraming", differ,
       ""},
      {"an error answer with two lengths", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\nContent-Length: 4\r\n",
       "abcd", "EIdBadFraming", differ, ""},
      {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nContent-Length: 20000\r\n", body, "", "",
       body, 20000},
      {"a list of one length twice", "HTTP/1.1 200 OK\r\nContent-Length: 20000, 20000\r\n", body, "", "", body, 20000},
      {"a length and letters", "HTTP/1.1 200 OK\r\nContent-Length: 20000x\r\n", body, "EIdBadFraming", invalid, ""},
      {"a length with a sign", "HTTP/1.1 200 OK\r\nContent-Length: +20000\r\n", body, "EIdBadFraming", invalid, ""},
      {"a hexadecimal length", "HTTP/1.1 200 OK\r\nContent-Length: 0x20\r\n", body, "EIdBadFraming", invalid, ""},
      {"a length with a blank inside", "HTTP/1.1 200 OK\r\nContent-Length: 20 000\r\n", body, "EIdBadFraming", invalid,
       ""},
      // curl itself refuses these two before the line is handed over.
      {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", body, "EIdBadFraming", invalid, ""},
      {"an empty length", "HTTP/1.1 200 OK\r\nContent-Length: \r\n", body, "EIdBadFraming", invalid, ""},
      {"a length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n", body, "EIdBadFraming",
       "The server announced an impossibly large length", ""},
      {"the largest length, cut short",
       "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\nConnection: close\r\n", body, "EIdIncompleteBody",
       "Connection closed after 20000 of 9223372036854775807 bytes", body, INT64_MAX},
      {"a length padded with blanks and zeros", "HTTP/1.1 200 OK\r\nContent-Length: \t020000 \r\n", body, "", "", body,
       20000},
      {"two blanks after the version", "HTTP/1.1  200 OK\r\nContent-Length: 20000\r\n", body, "", "", body, 20000},
      {"206 for a request without a range",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-19999/1000000\r\nContent-Length: 20000\r\n", body,
       "EIdPartialContent", "The server sent only part of the file: HTTP/1.1 206 Partial Content", ""},
      {"206 in chunks", "HTTP/1.1 206 Partial Content\r\nTransfer-Encoding: chunked\r\n", chunked5000,
       "EIdPartialContent", "The server sent only part of the file: HTTP/1.1 206 Partial Content", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Close ends the connection after the raw bytes, so a length larger than what was sent fails
    // as an incomplete body instead of waiting.
    server.On("/a.zip", ServerScript().Raw(c.head + "\r\n" + c.body).Close());
    MemoryStream stream;
    EventLog log(http, &stream);
    // An empty class name in what Capture records means Get returned normally.
    const Raised raised = Capture([&] { http.Get(Url("/a.zip"), stream); });
    EXPECT_EQ(raised.className, c.className) << raised.message;
    EXPECT_EQ(raised.message, c.message);
    // A plain comparison keeps a failure from printing up to 20000 bytes twice; the size is
    // printed instead.
    EXPECT_TRUE(stream.bytes == c.stored) << stream.bytes.size() << " bytes stored";
    // -1 means not even OnWorkBegin came; otherwise the first event carries the announced count
    // and the last says the body was whole exactly when Get returned.
    if (c.announced < 0) {
      EXPECT_TRUE(log.events.empty());
    } else {
      log.ExpectWellFormed();
      EXPECT_EQ(log.events.front().count, c.announced);
      EXPECT_EQ(log.Last().bodyComplete, c.className.empty());
    }
  }
  // The status line of the answer with two blanks is kept as it came.
  EventLog quiet(http);
  // No Close: the length of 2 alone must end this body.
  server.On("/two", ServerScript().Raw("HTTP/1.1  200 OK\r\nContent-Length: 2\r\n\r\nok"));
  EXPECT_EQ(http.Get(Url("/two")), u"ok");
  EXPECT_EQ(http.Response().ResponseCode, 200);
  // ResponseText keeps the status line with both blanks, while ResponseCode is still read as 200.
  EXPECT_EQ(http.Response().ResponseText, u"HTTP/1.1  200 OK");
}

// Each byte becomes one UTF-16 unit of the same value, which is the ISO-8859-1 mapping, so the
// expected text matches the pattern byte for byte.
String Latin1(const std::string& bytes) {
  String text;
  for (unsigned char byte : bytes) text.push_back(byte);
  return text;
}

struct Endless {
  const char* name;
  ServerScript script;
};

// Bodies no client should hold. Latin-1 makes one character of each byte.
std::vector<Endless> HugeBodies(int status) {
  // This charset makes the client decode one character per byte, so a kept body of kKept bytes
  // comes back as kKept characters.
  const std::pair<std::string, std::string> text{"Content-Type", "text/plain; charset=ISO-8859-1"};
  // Four framings of too much: a real 100 MiB under its own length, the largest length with a body
  // that never ends, chunks that never end, and a body read until a close that never comes.
  return {
      {"100 MiB announced",
       ServerScript().Head(status, {{"Content-Length", std::to_string(kHundredMiB)}, text}).Pattern(kHundredMiB)},
      // Memory is set aside by the bound, never by what the server announces.
      {"the largest length announced",
       ServerScript().Head(status, {{"Content-Length", std::to_string(INT64_MAX)}, text}).Pattern(kEndless)},
      {"chunks without end",
       ServerScript().Head(status, {{"Transfer-Encoding", "chunked"}, text}).Pattern(kEndless, true)},
      {"until close without end", ServerScript().Head(status, {{"Connection", "close"}, text}).Pattern(kEndless)},
  };
}

// The client stopped reading: what it took is bounded, and the server could not send it all.
void ExpectDropped(const testsupport::ScriptedHttpServer& server, std::int64_t received) {
  // Exactly the bound: the client read up to it and no further.
  EXPECT_EQ(received, kKept);
  // The last request is the one whose answer carried the huge body.
  const int connection = server.Requests().back().connection;
  EXPECT_TRUE(nettest::ClientCloses(server, connection)) << "the connection was not dropped";
  // Had the client read on instead of closing, the server would have sent far more than 25 MiB.
  EXPECT_LT(server.BytesSent(connection), kHundredMiB / 4);
}

TEST_F(HttpTest, OfAnErrorAnswerOnlyTheHeadIsReadAndTheMessageIsItsStatusLine) {
  for (const Endless& c : HugeBodies(500)) {
    SCOPED_TRACE(c.name);
    server.On("/a.zip", c.script);
    MemoryStream stream;
    EventLog log(http, &stream);
    try {
      http.Get(Url("/a.zip"), stream);
      ADD_FAILURE() << "returned normally";
    } catch (const EIdHTTPProtocolException& e) {
      // The message is the status line, and the kept head of the body goes to ErrorMessage.
      EXPECT_EQ(Utf8(e.Message()), "HTTP/1.1 500 Internal Server Error");
      EXPECT_EQ(e.ErrorCode, 500);
      EXPECT_TRUE(e.ErrorMessage == Latin1(PatternBytes(kKept))) << e.ErrorMessage.size() << " characters";
    }
    // Nothing of an error body reaches the caller's stream.
    EXPECT_EQ(stream.bytes.size(), 0u);
    log.ExpectWellFormed();
    // The work events count the bytes read, though none were stored.
    EXPECT_EQ(log.LastWorkCount(), kKept);
    EXPECT_FALSE(log.Last().bodyComplete);
    ExpectDropped(server, http.Response().BodyReceived);
  }
}

TEST_F(HttpTest, OfAnOverlongTextAnswerTheHeadIsReturnedAndTheNextRequestGoesAhead) {
  for (const Endless& c : HugeBodies(200)) {
    SCOPED_TRACE(c.name);
    server.On("/dw001.php", c.script);
    server.On("/a.zip", ServerScript::PatternBody(200, 200000));
    EventLog log(http);
    // A Get returning text gives back the kept head instead of throwing, with BodyComplete false.
    const String text = http.Get(Url("/dw001.php?tdwn=code&tver=linux"));
    EXPECT_TRUE(text == Latin1(PatternBytes(kKept))) << text.size() << " characters";
    log.ExpectWellFormed();
    EXPECT_FALSE(http.Response().BodyComplete);
    ExpectDropped(server, http.Response().BodyReceived);
    const int dropped = server.Requests().back().connection;

    // The archive follows, whole, on a connection of its own.
    MemoryStream archive;
    http.Get(Url("/a.zip"), archive);
    EXPECT_TRUE(archive.bytes == PatternBytes(200000));
    EXPECT_TRUE(http.Response().BodyComplete);
    // The dropped connection is not reused, so the archive comes on a later connection.
    EXPECT_GT(server.Requests().back().connection, dropped);
  }
}

TEST_F(HttpTest, ABodyOfExactlyTheKeptSizeIsWhole) {
  // A body of exactly kKept bytes fills the bound without going past it, so it is read to its end.
  server.On("/e", ServerScript::PatternBody(404, kKept));
  try {
    http.Get(Url("/e"));
    ADD_FAILURE() << "returned normally";
  } catch (const EIdHTTPProtocolException& e) {
    EXPECT_EQ(e.ErrorMessage.size(), static_cast<std::size_t>(kKept));
  }
  // Kept open: nothing was left unread.
  server.On("/next", ServerScript::WithLength(200, "next"));
  EXPECT_EQ(http.Get(Url("/next")), u"next");
  // Still connection 1, the one the 404 came on: a body read to its end leaves the connection fit
  // for reuse.
  EXPECT_EQ(server.Requests().back().connection, 1);
}

}  // namespace

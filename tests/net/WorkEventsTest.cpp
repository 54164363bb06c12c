/*
 * Parameterised tests of the client's work events and of Response() for each way a body can be
 * delimited: Content-Length, chunked, read until close, empty, after an interim 100 answer, and
 * 204. Each BodyCase pairs a server script with the bytes the stream must end up holding and the
 * numbers the events and Response() must report. EventLog attaches to the client and the stream
 * and records each event together with the stream's size at that moment. Two further tests check
 * the fields of Response() and the charset used to decode text.
 */
#include <gtest/gtest.h>

#include "NetTestSupport.h"

using namespace std::chrono_literals;
using nettest::EventLog;
using nettest::HttpTest;
using nettest::MemoryStream;
using nettest::U;
using testsupport::PatternBytes;
using testsupport::ServerScript;

namespace {

struct BodyCase {
  const char* name;
  ServerScript script;
  std::string body;            // what the stream must hold
  bool events;                 // false: no work events at all
  // 0 when the body's size is not known in advance, as with chunked and until-close answers.
  std::int64_t announced;      // OnWorkBegin's count
  // -1 when no length is announced; a 204 gives 0 even when it announces 5.
  std::int64_t contentLength;  // Response().ContentLength
};

std::vector<BodyCase> BodyCases() {
  const std::string big = PatternBytes(1 << 20);
  const std::string chunked = PatternBytes(90000);
  const std::string odd = PatternBytes(5000);
  // The chunked body is split into 40000, 1 and 49999 bytes so one chunk holds a single byte;
  // empty chunked and until-close bodies still expect events, whereas a zero length and 204 expect
  // none.
  return {
      {"length", ServerScript::WithLength(200, big), big, true, 1 << 20, 1 << 20},
      {"length in small pieces", ServerScript().Head(200, {{"Content-Length", "5000"}}).Trickle(odd, 700, 2ms), odd,
       true, 5000, 5000},
      {"chunked",
       ServerScript::Chunked(200, {chunked.substr(0, 40000), chunked.substr(40000, 1), chunked.substr(40001)}), chunked,
       true, 0, -1},
      {"until close", ServerScript::UntilClose(200, PatternBytes(70000)), PatternBytes(70000), true, 0, -1},
      {"chunked without bytes", ServerScript::Chunked(200, {}), "", true, 0, -1},
      {"until close without bytes", ServerScript::UntilClose(200, ""), "", true, 0, -1},
      {"interim answer before the final one",
       ServerScript().Raw("HTTP/1.1 100 Continue\r\n\r\n").Head(200, {{"Content-Length", "3"}}).Body("abc"), "abc",
       true, 3, 3},
      {"length 0", ServerScript::WithLength(200, ""), "", false, 0, 0},
      // curl knows these have no body, whatever they announce.
      {"204", ServerScript().Head(204, {}), "", false, 0, 0},
      {"204 announcing a length", ServerScript().Head(204, {{"Content-Length", "5"}}), "", false, 0, 0},
  };
}

// Lets gtest print a case by its name instead of dumping its body bytes.
void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class WorkEvents : public HttpTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(WorkEvents, FollowTheBodyBlockByBlock) {
  const BodyCase& c = GetParam();
  server.On("/file", c.script);
  MemoryStream stream;
  EventLog log(http, &stream);

  http.Get(Url("/file"), stream);

  EXPECT_EQ(stream.bytes.size(), c.body.size());
  EXPECT_TRUE(stream.bytes == c.body) << "body differs";
  EXPECT_FALSE(log.wrongSender);
  EXPECT_FALSE(log.wrongMode);
  EXPECT_TRUE(http.Response().BodyComplete);
  EXPECT_EQ(http.Response().ContentLength, c.contentLength);
  EXPECT_EQ(http.Response().BodyReceived, static_cast<std::int64_t>(c.body.size()));
  if (!c.events) {
    EXPECT_TRUE(log.events.empty());
    return;
  }
  log.ExpectWellFormed();
  EXPECT_EQ(log.events.front().count, c.announced);
  EXPECT_EQ(log.LastWorkCount(), static_cast<std::int64_t>(c.body.size()));
  for (const EventLog::Event& event : log.events) {
    if (event.kind == EventLog::Kind::Work) {
      // At every Work event the stream already holds count bytes, so data is stored before it is
      // reported.
      EXPECT_EQ(event.streamSize, event.count) << "reported before stored";
    }
  }
  // The window decides in OnWorkEnd whether the download is whole.
  EXPECT_TRUE(log.Last().bodyComplete);
  EXPECT_EQ(log.Last().bodyReceived, static_cast<std::int64_t>(c.body.size()));
}

INSTANTIATE_TEST_SUITE_P(BodyKinds, WorkEvents, testing::ValuesIn(BodyCases()),
                         [](const testing::TestParamInfo<BodyCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST_F(HttpTest, ResponseDescribesTheAnswer) {
  server.On("/r", ServerScript::WithLength(200, "hello"));
  MemoryStream stream;
  http.Get(Url("/r"), stream);
  EXPECT_EQ(http.Response().ResponseCode, 200);
  // ResponseText holds the whole status line, not just the reason phrase.
  EXPECT_EQ(http.Response().ResponseText, u"HTTP/1.1 200 OK");
  EXPECT_EQ(http.Response().ContentLength, 5);
  EXPECT_EQ(http.Response().BodyReceived, 5);
  EXPECT_TRUE(http.Response().BodyComplete);
}

TEST_F(HttpTest, TextIsDecodedByTheCharsetTheAnswerNames) {
  struct Case {
    const char* contentType;  // nullptr: no Content-Type at all
    std::string bytes;
    String text;
  };
  // Without a Content-Type or a charset the bytes are read as UTF-8. A named charset, whether
  // quoted or written without a space after the semicolon, selects the decoder; windows-1252 maps
  // byte 0x80 to €, and an invalid UTF-8 byte becomes U+FFFD.
  const Case cases[] = {
      {nullptr, "caf\xC3\xA9", u"caf\u00e9"},
      {"text/plain", "caf\xC3\xA9", u"caf\u00e9"},
      {"text/plain; charset=utf-8", "\xE2\x82\xAC", u"\u20ac"},
      {"text/html; charset=ISO-8859-1", "\xE9t\xE9", u"\u00e9t\u00e9"},
      {"text/plain;charset=\"latin1\"", "\xFC", u"\u00fc"},
      {"text/plain; charset=windows-1252", "\x80\xE9", u"\u20ac\u00e9"},
      {"text/plain; charset=utf-8", "bad \xFF", u"bad \uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType != nullptr ? c.contentType : "no Content-Type");
    testsupport::HeaderList extra;
    if (c.contentType != nullptr) extra.emplace_back("Content-Type", c.contentType);
    // Each round registers /text again with this case's bytes and Content-Type.
    server.On("/text", ServerScript::WithLength(200, c.bytes, extra));
    EXPECT_EQ(http.Get(Url("/text")), c.text);
  }
}

}  // namespace

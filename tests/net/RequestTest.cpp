/*
 * Tests what the HTTP client sends by running it against the scripted local server of the HttpTest
 * fixture. Each test drives `http.Get` and then checks what the server recorded: the request line,
 * the target, the header names, and the connection and sequence numbers. Together they cover the
 * default headers, how an address is percent-encoded, refused or resolved against the previous
 * request, how cookies are sent back, and when a kept connection is reused, closed or replaced.
 * Connection numbers count from 1 per server, so a 2 means the client opened a second connection.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "NetTestSupport.h"
#include "TIdURI.h"

using namespace std::chrono_literals;
using nettest::Capture;
using nettest::HttpTest;
using nettest::MemoryStream;
using nettest::Raised;
using nettest::U;
using nettest::Utf8;
using testsupport::PatternBytes;
using testsupport::ServerScript;

namespace {

using Names = std::vector<std::string>;

// The first Get uses the defaults. Setting Accept and UserAgent between the calls shows they apply
// to the next request, and since headerLines must match exactly and in order, no other header is
// added.
TEST_F(HttpTest, SendsHostAcceptAndUserAgentOnly) {
  server.On("/file.zip", ServerScript::WithLength(200, "x"));
  http.Get(Url("/file.zip"));
  http.Request.Accept = u"application/zip";
  http.Request.UserAgent = u"Tunavel-Downloader/1.0";
  http.Get(Url("/file.zip"));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].requestLine, "GET /file.zip HTTP/1.1");
  EXPECT_EQ(requests[0].headerLines, (Names{"Host: " + server.HostPort(), "Accept: text/html, */*",
                                            "User-Agent: Mozilla/3.0 (compatible; Indy Library)"}));
  EXPECT_EQ(requests[1].headerLines,
            (Names{"Host: " + server.HostPort(), "Accept: application/zip", "User-Agent: Tunavel-Downloader/1.0"}));
}

TEST_F(HttpTest, NotificationGoesOutWithItsValuesEncoded) {
  server.On("/dw001.php", ServerScript::WithLength(200, "OK"));
  // Given this encoding, a space becomes %20, & becomes %26, # becomes %23, é becomes its UTF-8
  // bytes %C3%A9, and in the second value / and ? become %2F and %3F.
  http.Get(Url("/dw001.php?tdwn=") + net::PercentEncode(u"Tunavel Pro & Co #1 \u00e9t\u00e9", net::IsUnreserved) +
           u"&tver=" + net::PercentEncode(u"Linux 64/x86?", net::IsUnreserved));

  ASSERT_EQ(server.RequestCount(), 1u);
  const auto request = server.Requests()[0];
  EXPECT_EQ(request.requestLine,
            "GET /dw001.php?tdwn=Tunavel%20Pro%20%26%20Co%20%231%20%C3%A9t%C3%A9&tver=Linux%2064%2Fx86%3F HTTP/1.1");
  // The query adds no headers; only these three go out.
  EXPECT_EQ(request.HeaderNames(), (Names{"Host", "Accept", "User-Agent"}));
}

TEST_F(HttpTest, AddressIsNormalisedBeforeItIsSent) {
  // Spaces and non-ASCII characters become UTF-8 escapes, escapes already present stay as they are
  // (%20 is not turned into %2520), and brackets, braces, pipe and caret pass through unchanged.
  const std::pair<String, std::string> cases[] = {
      {u"/a b/c d.zip", "/a%20b/c%20d.zip"},
      {u"/caf\u00e9/\u20ac.zip", "/caf%C3%A9/%E2%82%AC.zip"},
      {u"/kept%20escape%C3%A9", "/kept%20escape%C3%A9"},
      {u"/q?name=a b&city=K\u00f6ln", "/q?name=a%20b&city=K%C3%B6ln"},
      {u"/odd[chars]{x}|y^z", "/odd[chars]{x}|y^z"},
  };
  server.SetDefault(ServerScript::WithLength(200, "x"));
  for (const auto& [path, target] : cases) {
    SCOPED_TRACE(target);
    http.Get(U(server.Url("")) + path);
    EXPECT_EQ(server.Requests().back().target, target);
  }
}

TEST_F(HttpTest, AddressWithAControlCharacterIsRefusedAndNothingSent) {
  // Newline, carriage return, tab and DEL are each refused with EIdInvalidURL; a connection count
  // of 0 shows the check runs before connecting.
  const String cases[] = {Url("/a\nb"), Url("/a\rHost: evil"), Url("/tab\there"), Url("/del\x7F")};
  for (const String& address : cases) {
    SCOPED_TRACE(testing::PrintToString(Utf8(address)));
    const Raised raised = Capture([&] { http.Get(address); });
    EXPECT_EQ(raised.className, "EIdInvalidURL");
    EXPECT_EQ(raised.message, "Invalid characters in URL");
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreKnownProtocols) {
  const std::string hostPort = server.HostPort();
  // A fresh client has no earlier request to resolve against, so empty and relative addresses
  // fail. A host:port without a scheme fails in the same way.
  const String withoutBase[] = {u"", u"file.zip", u"/a/b", U(hostPort + "/x")};
  const String otherSchemes[] = {U("ftp://" + hostPort + "/x"), u"file:///etc/passwd", U("gopher://" + hostPort + "/"),
                                 u"mailto:someone@example.com", U("HTTPX://" + hostPort + "/")};
  for (const String& address : withoutBase) {
    SCOPED_TRACE(Utf8(address));
    TIdHTTP fresh(nullptr);
    EXPECT_EQ(Capture([&] { fresh.Get(address); }).message, "Unknown Protocol");
  }
  server.On("/first", ServerScript::WithLength(200, "x"));
  // After this request a base exists, yet other schemes, including an uppercase HTTPX, still fail,
  // and the request count of 1 shows none of them reached the server.
  http.Get(Url("/first"));
  for (const String& address : otherSchemes) {
    SCOPED_TRACE(Utf8(address));
    const Raised raised = Capture([&] { http.Get(address); });
    EXPECT_EQ(raised.className, "EIdUnknownProtocol");
    EXPECT_EQ(raised.message, "Unknown Protocol");
  }
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpTest, AddressWithoutSchemeIsTakenRelativeToTheLastRequest) {
  // Each case uses a fresh client whose base is /dir/sub/first.txt?x=1. For example "../up.txt"
  // climbs from /dir/sub/ to /dir/up.txt, "?q=2" keeps the path and replaces the query, and
  // "//host:port/other" keeps only the scheme.
  const std::pair<String, std::string> cases[] = {
      {u"file.zip", "/dir/sub/file.zip"},
      {u"/a/b", "/a/b"},
      {u"", "/dir/sub/"},
      {u"../up.txt", "/dir/up.txt"},
      {u"?q=2", "/dir/sub/first.txt?q=2"},
      {u"new folder/\u00e9.zip", "/dir/sub/new%20folder/%C3%A9.zip"},
      {U("//" + server.HostPort() + "/other"), "/other"},
  };
  server.SetDefault(ServerScript::WithLength(200, "x"));
  for (const auto& [relative, target] : cases) {
    SCOPED_TRACE(target);
    TIdHTTP client(nullptr);
    client.Get(Url("/dir/sub/first.txt?x=1"));
    client.Get(relative);
    EXPECT_EQ(server.Requests().back().target, target);
  }

  // Each request becomes the base of the next.
  http.Get(Url("/dir/sub/first.txt"));
  http.Get(u"deeper/");
  // The previous Get made /dir/sub/deeper/ the base, so last.txt resolves inside it.
  http.Get(u"last.txt");
  EXPECT_EQ(server.Requests().back().target, "/dir/sub/deeper/last.txt");
}

TEST_F(HttpTest, CookiesFromAnAnswerGoBackToTheServer) {
  server.On("/login", ServerScript::WithLength(200, "ok", {{"Set-Cookie", "session=abc123; Path=/"}}));
  server.On("/file", ServerScript::WithLength(200, "data"));
  // The same pair of requests runs with cookies on and off; only with AllowCookies set does the
  // second request carry the cookie that /login set.
  for (bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "cookies allowed" : "cookies not allowed");
    TIdHTTP client(nullptr);
    client.AllowCookies = allow;
    client.Get(U(server.Url("/login")));
    client.Get(U(server.Url("/file")));
    const auto request = server.Requests().back();
    if (allow) {
      EXPECT_EQ(request.Header("Cookie").value_or("(none)"), "session=abc123");
      // curl's cookie engine puts Cookie right after Host.
      EXPECT_EQ(request.HeaderNames(), (Names{"Host", "Cookie", "Accept", "User-Agent"}));
    } else {
      EXPECT_FALSE(request.Header("Cookie").has_value());
    }
  }
}

TEST_F(HttpTest, OneConnectionServesTheNotificationAndTheArchive) {
  server.On("/dw001.php", ServerScript::WithLength(200, "OK"));
  server.On("/archive.zip", ServerScript::PatternBody(200, 200000));
  http.Get(Url("/dw001.php?tdwn=code&tver=linux"));
  MemoryStream archive;
  http.Get(Url("/archive.zip"), archive);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 1);
  // Sequence 2 on connection 1 means the 200000-byte download reused the notification's
  // connection.
  EXPECT_EQ(requests[1].sequence, 2);
  EXPECT_EQ(archive.bytes, PatternBytes(200000));
}

TEST_F(HttpTest, ARequestToAnotherServerClosesTheConnectionKeptBefore) {
  // The vendor's server on one port, the archive on another, and back.
  testsupport::ScriptedHttpServer other;
  std::atomic<bool> closedBeforeTheArchiveRequest{false};
  server.On("/dw001.php", ServerScript::WithLength(200, "OK"));
  // Call runs when the other server receives /a.zip and records whether, at that moment, the
  // client had already closed its first connection to the main server.
  other.On("/a.zip", ServerScript()
                         .Call([&] { closedBeforeTheArchiveRequest = static_cast<bool>(nettest::ClientCloses(server, 1)); })
                         .Head(200, {{"Content-Length", "20000"}})
                         .Body(PatternBytes(20000)));
  http.Get(Url("/dw001.php?tdwn=code&tver=linux"));
  MemoryStream archive;
  http.Get(U(other.Url("/a.zip")), archive);
  EXPECT_TRUE(closedBeforeTheArchiveRequest);
  EXPECT_TRUE(archive.bytes == PatternBytes(20000));

  // Returning to the main server closes the connection to the other one and opens connection 2.
  http.Get(Url("/dw001.php?tdwn=code&tver=linux"));
  EXPECT_TRUE(nettest::ClientCloses(other, 1));
  EXPECT_EQ(server.Requests().back().connection, 2);

  // The same server under another name is another server to the client too.
  http.Get(U("http://localhost:" + std::to_string(server.Port()) + "/dw001.php"));
  EXPECT_TRUE(nettest::ClientCloses(server, 2));
  EXPECT_EQ(server.Requests().back().connection, 3);
}

TEST(HttpDefaults, AFreshClientWaits30sForAConnectionAnd60sInSilence) {
  const TIdHTTP fresh(nullptr);
  EXPECT_EQ(fresh.ConnectTimeout, 30s);
  EXPECT_EQ(fresh.ReadTimeout, 60s);
}

TEST_F(HttpTest, ConnectionClosedByTheServerIsReplacedForTheNextRequest) {
  // Close() makes the server drop the connection after answering; the next Get must open
  // connection 2 rather than fail on the dead one.
  server.On("/once", ServerScript::WithLength(200, "first").Close());
  server.On("/again", ServerScript::WithLength(200, "second"));
  EXPECT_EQ(http.Get(Url("/once")), u"first");
  EXPECT_EQ(http.Get(Url("/again")), u"second");
  EXPECT_EQ(server.Requests().back().connection, 2);
}

TEST_F(HttpTest, DisconnectOutsideARequestClosesTheKeptConnection) {
  server.SetDefault(ServerScript::WithLength(200, "x"));
  http.Get(Url("/a"));
  // With no request running, Disconnect closes connection 1 at once, and the next Get opens
  // connection 2.
  http.Disconnect();
  EXPECT_TRUE(nettest::ClientCloses(server, 1));
  http.Get(Url("/b"));
  EXPECT_EQ(server.Requests().back().connection, 2);
}

}  // namespace

// The whole window put through faults of the network, the answer, the target
// file, the download-source file, the command line and cancels, one row each.
// Every row checks what the user is told, what is left on disk, that nothing
// that failed reaches the opener, and that the window can still be used
// afterwards (or has closed, where the download went through after all or was
// cancelled). Where a file may already sit at the target, a row runs twice:
// with no target, and with the user's earlier file there, which a failure or
// a cancel must leave byte for byte; no download's own file is left beside it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>

#include "DownloadFixture.h"
#include "OrdinaryUser.h"
#include "TlsTestServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::PatternBytes;
using testsupport::ServerScript;

using BoxKind = ScriptedDialogs::Shown::Kind;

struct Box {
  BoxKind kind;
  std::string text;
  bool operator==(const Box&) const = default;
};
Box Error(std::string text) { return {BoxKind::Error, std::move(text)}; }
Box Message(std::string text) { return {BoxKind::Message, std::move(text)}; }
void PrintTo(const Box& box, std::ostream* out) {
  *out << (box.kind == BoxKind::Error ? "error box " : "message box ") << testing::PrintToString(box.text);
}

// What the target path holds afterwards.
struct OnDisk {
  enum Kind { NoFile, Exactly, Unchanged, Still, NotLookedAt } kind;
  std::string bytes;
  fs::file_type type = fs::file_type::none;
};
OnDisk NoFile() { return {OnDisk::NoFile, {}}; }
OnDisk Exactly(std::string bytes) { return {OnDisk::Exactly, std::move(bytes)}; }
// As before the run: absent, or the user's earlier file byte for byte.
OnDisk Unchanged() { return {OnDisk::Unchanged, {}}; }
// The entry that was there (a folder, a pipe, a device) is there still, untouched.
OnDisk StillA(fs::file_type type) { return {OnDisk::Still, {}, type}; }
// A device: what reading it gives says nothing about the download.
OnDisk NotLookedAt() { return {OnDisk::NotLookedAt, {}}; }

// The user's file at the target, in the rows that run with one.
const std::string kEarlierFile = "the user's earlier file, not to be lost\n";

// One row's set-up and what it expects. The row builds it when it runs, as
// most of it names the test's own folder and ports.
struct Case {
  // The command line after the program path. Empty: the interactive start,
  // where the key 1 downloads what sourcedownload1.txt names.
  std::vector<std::string> parameters;
  std::string target;      // where the archive goes
  std::vector<Box> boxes;  // every box, in order
  OnDisk onDisk = NoFile();
  bool finishes = false;  // opened with the target, then the window closes
  bool closes = false;    // the window closes without opening anything (a cancel)
  std::size_t saveDialogs = 0;
  std::optional<std::size_t> requests;  // requests that reached the scripted server
  std::string label;                    // Label1 at the end, where it tells something
  std::chrono::milliseconds readTimeout = 5s;
  std::string caFile;
  bool eventsDuringTransfer = false;  // a timer of the test must keep firing while the body arrives
  std::string startupError;           // building the window raises this ("Class: message")
  std::string skip;
  // Runs once the window is built, before its events are handled: a cancel and the like.
  std::function<void()> act;
};

class WindowFault;

struct Row {
  std::string name;
  std::function<Case(WindowFault&)> arrange;
  // The row makes its own target (a folder, a pipe...): no run with an earlier file.
  bool ownTarget = false;
};

// A row, and whether the user's earlier file sits at the target when it runs.
struct Run {
  Row row;
  bool earlierFile = false;
};
void PrintTo(const Run& run, std::ostream* out) { *out << run.row.name << (run.earlierFile ? " over a file" : ""); }

class WindowFault : public DownloadFixture, public testing::WithParamInterface<Run> {
 public:
  using DownloadFixture::CancelAfter;
  using DownloadFixture::environment;
  using DownloadFixture::server;
  using DownloadFixture::Target;
  using DownloadFixture::temp;
  using WindowFixture::ProgramFolder;

  void TearDown() override {
    if (const std::string failure = ordinaryUser_.Restore(); !failure.empty()) ADD_FAILURE() << failure;
    DownloadFixture::TearDown();
    tls_.reset();
    if (refusing_ >= 0) close(refusing_);
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }

  // A file system of 64 KiB at folder; empty, or why it cannot be had here.
  std::string MountSmallFileSystem(const std::string& folder) {
    fs::create_directories(folder);
    if (geteuid() != 0) return "mounting a small file system needs root";
    if (mount("tunavel-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
      return std::string("mount refused here: ") + std::strerror(errno);
    }
    mounted_ = folder;
    return {};
  }

  // A port of 127.0.0.1 that is bound but does not listen: connecting to it
  // is refused, and while the test holds it no one else can take it.
  int RefusingPort() {
    refusing_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (refusing_ < 0 || bind(refusing_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(refusing_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no port to refuse connections on";
      return 0;
    }
    return ntohs(address.sin_port);
  }

  // A TLS server with a fresh self-signed certificate for altName, serving
  // a.zip of 20000 bytes; empty when openssl cannot be used here.
  std::string TlsUrl(const std::string& altName) {
    if (!tlstest::OpensslInstalled()) return {};
    const fs::path folder = temp / "tls";
    fs::create_directories(folder);
    if (!tlstest::MakeCertificate(folder, "server", altName)) return {};
    temp.Write("tls/a.zip", PatternBytes(20000));
    tls_ = std::make_unique<tlstest::Server>(folder, "server");
    if (tls_->Port() == 0) return {};
    return tls_->Url("/a.zip");
  }
  std::string TlsCertificate() const { return temp / "tls/server.crt"; }

  std::string SourceFile() const { return ProgramFolder() + "/sourcedownload1.txt"; }

  // Notes the body bytes the window is told of, for a server script to wait on.
  void CountReceived() {
    auto work = Form1->IdHTTP1->OnWork;
    Form1->IdHTTP1->OnWork = [this, work](TObject* s, TWorkMode m, std::int64_t count) {
      received_ = count;
      work(s, m, count);
    };
  }
  // A server step that waits until the window has been told of that many body bytes.
  std::function<void()> UntilReceived(std::int64_t bytes) {
    return [this, bytes] {
      static_cast<void>(testsupport::AwaitState("the window is told of the first " + std::to_string(bytes) + " bytes",
                                                [&] { return received_ >= bytes; }));
    };
  }

  // The rows about refused rights run as an ordinary user when the tests run
  // as root, in this process (the window runs here); TearDown takes root
  // back. The test's folders are opened for that user to pass through.
  void AsOrdinaryUser() {
    if (geteuid() != 0) return;
    for (const fs::path& folder : {fs::path(temp.Path()), fs::path(ProgramFolder())}) {
      fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    dropFailure_ = ordinaryUser_.Drop();
  }
  // Why a row that needs an ordinary user cannot run here; empty when it can.
  const std::string& DropFailure() const { return dropFailure_; }

  // What the user was shown, the boxes only, in order.
  std::vector<Box> Boxes() const {
    // curl puts the time a failed connect took into its text; only that figure is left out.
    static const std::regex elapsed("after [0-9]+ ms");
    std::vector<Box> boxes;
    for (const auto& shown : dialogs->shown) {
      if (shown.kind == BoxKind::Save) continue;
      boxes.push_back({shown.kind, std::regex_replace(Utf8(shown.text), elapsed, "after N ms")});
    }
    return boxes;
  }
  std::size_t SaveDialogs() const {
    std::size_t count = 0;
    for (const auto& shown : dialogs->shown) count += shown.kind == BoxKind::Save;
    return count;
  }

 private:
  std::unique_ptr<tlstest::Server> tls_;
  int refusing_ = -1;
  OrdinaryUserInThisProcess ordinaryUser_;
  std::string dropFailure_;
  std::string mounted_;
  std::atomic<std::int64_t> received_{0};
};

std::string Raised(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& error) {
    return Utf8(error.ClassName()) + ": " + Utf8(error.Message());
  }
  return {};
}

// ---- How rows are put together -------------------------------------------

// A driven download of /a.zip, answered by script, into name.
Case Driven(WindowFault& t, ServerScript answer, const std::string& name = "a.zip") {
  t.server.On("/a.zip", std::move(answer));
  Case c;
  c.parameters = {t.server.Url("/a.zip"), name};
  c.target = t.Target(name);
  return c;
}

// A driven download from an address no scripted server answers.
Case DrivenFrom(WindowFault& t, const std::string& url) {
  Case c;
  c.parameters = {url, "a.zip"};
  c.target = t.Target("a.zip");
  return c;
}

Case Failing(Case c, std::string message, OnDisk onDisk) {
  c.boxes = {Error(std::move(message))};
  c.onDisk = std::move(onDisk);
  return c;
}

// A whole success answer too small to count as the archive: the user is
// told how much came, and nothing is stored.
Case TooSmall(Case c, std::size_t bytes) {
  return Failing(std::move(c),
                 "The server sent only " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                     "; no archive was stored.",
                 Unchanged());
}

std::string CannotCreate(const std::string& target, const std::string& reason) {
  return "Cannot create file \"" + target + "\". " + reason + ".";
}

// The interactive start with this download-source file; the save dialog is
// answered with chosen.zip.
Case FromSource(WindowFault& t) {
  t.server.On("/a.zip", ServerScript::PatternBody(200, 20000));
  Case c;
  c.target = t.temp / "chosen.zip";
  return c;
}

Case SourceFails(Case c, std::string message) {
  c.boxes = {Error(std::move(message))};
  c.onDisk = Unchanged();
  c.requests = 0;
  return c;
}

Case SourceDownloads(Case c) {
  c.boxes = {Message("File downloaded in :\r\n" + c.target)};
  c.onDisk = Exactly(PatternBytes(20000));
  c.finishes = true;
  c.saveDialogs = 1;
  c.requests = 1;
  return c;
}

Case ErrorStatus(WindowFault& t, int status, std::size_t bodyBytes, const std::string& statusLine) {
  Case c = Failing(Driven(t, ServerScript::PatternBody(status, bodyBytes)), statusLine + ".", Unchanged());
  c.requests = 1;
  return c;
}

Case Redirect(WindowFault& t, int status, const std::string& statusLine) {
  // Where it points is there and would finish the download if it were followed.
  t.server.On("/b.zip", ServerScript::PatternBody(200, 20000));
  Case c = Failing(Driven(t, ServerScript::WithLength(status, "moved", {{"Location", t.server.Url("/b.zip")}})),
                   statusLine + ".", Unchanged());
  c.requests = 1;
  return c;
}

// A driven download of an archive of 1000000 bytes that is cancelled in the
// middle of its body, which comes in the given framing and then stalls.
Case CancelledBody(WindowFault& t, testsupport::HeaderList head, bool chunked) {
  const std::string first = PatternBytes(40000);
  ServerScript answer = ServerScript().Head(200, std::move(head));
  answer = chunked ? answer.Chunk(first).Stall() : answer.Body(first).Stall();
  Case c = Driven(t, answer);
  c.boxes = {Message("Download Aborted")};
  if (chunked) c.boxes.push_back(Error("Connection Closed Gracefully."));
  // What the cancel deleted: the file beside the target, which held what had arrived.
  c.boxes.push_back(Message("File Deleted :\r\n" + c.target + ".part"));
  c.onDisk = Unchanged();
  c.closes = true;
  c.requests = 1;
  c.act = [&t] { t.CancelAfter(1); };
  return c;
}

// ---- The rows ------------------------------------------------------------
// The download is written beside the target and put in its place only when
// it has arrived whole, so every failure leaves the target as it was.

const std::vector<Row> kRows{
    // The network.
    {"ConnectionRefused",
     [](WindowFault& t) {
       const std::string port = std::to_string(t.RefusingPort());
       // curl's own text.
       return Failing(DrivenFrom(t, "http://127.0.0.1:" + port + "/a.zip"),
                      "Failed to connect to 127.0.0.1 port " + port + " after N ms: Couldn't connect to server.",
                      Unchanged());
     }},
    {"HostNameDoesNotResolve",
     [](WindowFault& t) {
       // A label longer than DNS allows: the resolver gives up before it asks
       // any name server, so the test stays on this machine.
       const std::string host = std::string(64, 'x') + ".invalid";
       // curl's own text.
       return Failing(DrivenFrom(t, "http://" + host + "/a.zip"), "Could not resolve host: " + host + ".", Unchanged());
     }},
    {"ResetInTheMiddleOfTheBody",
     [](WindowFault& t) {
       // The reset comes once the window has the first part: a reset throws away what is still queued.
       const auto answer = ServerScript()
                               .Head(200, {{"Content-Length", "20000"}})
                               .Body(PatternBytes(5000))
                               .Call(t.UntilReceived(5000))
                               .Reset();
       // curl's own text.
       Case c = Failing(Driven(t, answer), "Recv failure: Connection reset by peer.", Unchanged());
       c.act = [&t] { t.CountReceived(); };
       return c;
     }},
    {"ClosedAfter5000Of20000AnnouncedBytes",
     [](WindowFault& t) {
       const auto answer = ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(5000)).Close();
       return Failing(Driven(t, answer), "Connection closed after 5000 of 20000 bytes.", Unchanged());
     }},
    {"MalformedChunk",
     [](WindowFault& t) {
       const auto answer =
           ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(PatternBytes(3000)).MalformedChunk();
       // curl's own text.
       return Failing(Driven(t, answer), "Illegal or missing hexadecimal sequence in chunked-encoding.", Unchanged());
     }},
    {"ChunkedBodyCutShort",
     [](WindowFault& t) {
       const auto answer =
           ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Chunk(PatternBytes(3000)).Close();
       return Failing(Driven(t, answer), "Connection Closed Gracefully.", Unchanged());
     }},
    {"ClosedWithoutAnswer",
     [](WindowFault& t) {
       // curl's own text.
       return Failing(Driven(t, ServerScript().Close()), "Empty reply from server.", Unchanged());
     }},
    {"AnswerNeverComes",
     [](WindowFault& t) {
       Case c = Failing(Driven(t, ServerScript().Stall()), "Read timed out.", Unchanged());
       c.readTimeout = 300ms;
       return c;
     }},
    {"BodyStopsComing",
     [](WindowFault& t) {
       const auto answer = ServerScript().Head(200, {{"Content-Length", "20000"}}).Body(PatternBytes(5000)).Stall();
       Case c = Failing(Driven(t, answer), "Read timed out.", Unchanged());
       c.readTimeout = 300ms;
       return c;
     }},
    {"OneByteEvery50msFor5s",
     [](WindowFault& t) {
       const auto answer = ServerScript().Head(200, {{"Content-Length", "100"}}).Trickle(PatternBytes(100), 1, 50ms);
       Case c = TooSmall(Driven(t, answer), 100);
       c.label = "0kb /0kb";
       c.eventsDuringTransfer = true;
       return c;
     }},

    // The answer.
    {"Status404With100Bytes", [](WindowFault& t) { return ErrorStatus(t, 404, 100, "HTTP/1.1 404 Not Found"); }},
    {"Status404With12000Bytes", [](WindowFault& t) { return ErrorStatus(t, 404, 12000, "HTTP/1.1 404 Not Found"); }},
    {"Status500With100Bytes",
     [](WindowFault& t) { return ErrorStatus(t, 500, 100, "HTTP/1.1 500 Internal Server Error"); }},
    {"Status500With12000Bytes",
     [](WindowFault& t) { return ErrorStatus(t, 500, 12000, "HTTP/1.1 500 Internal Server Error"); }},
    {"Status301", [](WindowFault& t) { return Redirect(t, 301, "HTTP/1.1 301 Moved Permanently"); }},
    {"Status302", [](WindowFault& t) { return Redirect(t, 302, "HTTP/1.1 302 Found"); }},
    // Whole success answers too small to be the archive, down to none at all.
    {"Status204", [](WindowFault& t) { return TooSmall(Driven(t, ServerScript().Head(204)), 0); }},
    {"Length0", [](WindowFault& t) { return TooSmall(Driven(t, ServerScript::WithLength(200, "")), 0); }},
    {"Exactly10000Bytes",
     [](WindowFault& t) { return TooSmall(Driven(t, ServerScript::PatternBody(200, 10000)), 10000); }},
    {"OneByte", [](WindowFault& t) { return TooSmall(Driven(t, ServerScript::WithLength(200, "x")), 1); }},
    {"EmptyChunkedBody",
     [](WindowFault& t) {
       return TooSmall(Driven(t, ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).LastChunk()), 0);
     }},
    {"Http10ClosingAtOnce",
     [](WindowFault& t) { return TooSmall(Driven(t, ServerScript().Raw("HTTP/1.0 200 OK\r\n\r\n").Close()), 0); }},
    {"InvalidStatusLine",
     [](WindowFault& t) {
       const auto answer = ServerScript().Raw("HTTP/1.1 OK\r\nContent-Length: 20000\r\n\r\n" + PatternBytes(20000));
       // curl's own text.
       return Failing(Driven(t, answer), "Unsupported HTTP version in response.", Unchanged());
     }},
    {"HeaderBlockOf100KB",
     [](WindowFault& t) {
       // A thousand headers of about 100 bytes: large, but each within curl's limit for one line.
       testsupport::HeaderList headers{{"Content-Length", "20000"}};
       for (int i = 0; i < 1000; ++i) headers.push_back({"X-Filler-" + std::to_string(1000 + i), std::string(85, 'f')});
       Case c = Driven(t, ServerScript().Head(200, headers).Body(PatternBytes(20000)));
       c.boxes = {Message("File downloaded in :\r\n" + c.target)};
       c.onDisk = Exactly(PatternBytes(20000));
       c.finishes = true;
       return c;
     }},
    {"OneHeaderLineOf100KB",
     [](WindowFault& t) {
       const auto answer = ServerScript()
                               .Head(200, {{"Content-Length", "20000"}, {"X-Filler", std::string(100 * 1024, 'f')}})
                               .Body(PatternBytes(20000));
       return Failing(Driven(t, answer), "The answer's header is too large.", Unchanged());
     }},

    // The answer's framing, and bodies without end. Where the headers leave
    // open where the body ends, nothing reaches the target.
    {"LengthBesideChunks",
     [](WindowFault& t) {
       const auto answer = ServerScript()
                               .Head(200, {{"Content-Length", "20000"}, {"Transfer-Encoding", "chunked"}})
                               .Chunk(PatternBytes(5000))
                               .LastChunk();
       // The chunks end the body: a whole answer too small to count as finished.
       return TooSmall(Driven(t, answer), 5000);
     }},
    {"Lengths5000Then20000",
     [](WindowFault& t) {
       const auto answer = ServerScript()
                               .Head(200, {{"Content-Length", "5000"}, {"Content-Length", "20000"}})
                               .Body(PatternBytes(20000));
       return Failing(Driven(t, answer), "The server announced two different lengths.", Unchanged());
     }},
    {"Lengths20000Then5000",
     [](WindowFault& t) {
       const auto answer = ServerScript()
                               .Head(200, {{"Content-Length", "20000"}, {"Content-Length", "5000"}})
                               .Body(PatternBytes(20000));
       return Failing(Driven(t, answer), "The server announced two different lengths.", Unchanged());
     }},
    {"LengthWithLetters",
     [](WindowFault& t) {
       const auto answer = ServerScript().Head(200, {{"Content-Length", "20000x"}}).Body(PatternBytes(20000));
       return Failing(Driven(t, answer), "The server announced an invalid length.", Unchanged());
     }},
    {"LengthWithASign",
     [](WindowFault& t) {
       const auto answer = ServerScript().Head(200, {{"Content-Length", "+20000"}}).Body(PatternBytes(20000));
       return Failing(Driven(t, answer), "The server announced an invalid length.", Unchanged());
     }},
    {"LengthPast64Bits",
     [](WindowFault& t) {
       const auto answer =
           ServerScript().Head(200, {{"Content-Length", "99999999999999999999"}}).Body(PatternBytes(20000)).Close();
       return Failing(Driven(t, answer), "The server announced an impossibly large length.", Unchanged());
     }},
    {"TwoBlanksAfterTheVersion",
     [](WindowFault& t) {
       Case c =
           Driven(t, ServerScript().Raw("HTTP/1.1  200 OK\r\nContent-Length: 20000\r\n\r\n" + PatternBytes(20000)));
       c.boxes = {Message("File downloaded in :\r\n" + c.target)};
       c.onDisk = Exactly(PatternBytes(20000));
       c.finishes = true;
       return c;
     }},
    {"PartialContentToARequestWithoutRange",
     [](WindowFault& t) {
       const auto answer = ServerScript()
                               .Head(206, {{"Content-Range", "bytes 0-19999/1000000"}, {"Content-Length", "20000"}})
                               .Body(PatternBytes(20000));
       return Failing(Driven(t, answer), "The server sent only part of the file: HTTP/1.1 206 Partial Content.",
                      Unchanged());
     }},
    {"ErrorPageOf100MiB",
     [](WindowFault& t) {
       const auto answer =
           ServerScript().Head(500, {{"Content-Length", std::to_string(100ull << 20)}}).Pattern(100ull << 20);
       return Failing(Driven(t, answer), "HTTP/1.1 500 Internal Server Error.", Unchanged());
     }},
    {"ErrorPageWithoutEnd",
     [](WindowFault& t) {
       const auto answer = ServerScript().Head(500, {{"Transfer-Encoding", "chunked"}}).Pattern(UINT64_MAX, true);
       return Failing(Driven(t, answer), "HTTP/1.1 500 Internal Server Error.", Unchanged());
     }},
    {"NotificationAnswerWithoutEnd",
     [](WindowFault& t) {
       // Its head is read and dropped; the archive follows as usual.
       t.server.On("/dw001.php",
                   ServerScript().Head(200, {{"Transfer-Encoding", "chunked"}}).Pattern(UINT64_MAX, true));
       Case c = Driven(t, ServerScript::PatternBody(200, 20000));
       c.parameters.insert(c.parameters.end(), {"", "CODE"});
       c.boxes = {Message("File downloaded in :\r\n" + c.target)};
       c.onDisk = Exactly(PatternBytes(20000));
       c.finishes = true;
       c.requests = 2;
       return c;
     }},

    // TLS.
    {"TlsSelfSignedCertificate",
     [](WindowFault& t) {
       Case c = Failing(DrivenFrom(t, t.TlsUrl("subjectAltName=IP:127.0.0.1")),
                        // curl's own text.
                        "SSL certificate problem: self-signed certificate.", Unchanged());
       if (c.parameters[0].empty()) c.skip = "openssl cannot make or serve certificates here";
       return c;
     }},
    {"TlsCertificateForAnotherHost",
     [](WindowFault& t) {
       Case c =
           Failing(DrivenFrom(t, t.TlsUrl("subjectAltName=DNS:wrong-host.invalid")),
                   // curl's own text.
                   // No full stop is added after a closing quote.
                   "SSL: no alternative certificate subject name matches target host name '127.0.0.1'", Unchanged());
       // Its authority is trusted, so only the name is wrong.
       c.caFile = t.TlsCertificate();
       if (c.parameters[0].empty()) c.skip = "openssl cannot make or serve certificates here";
       return c;
     }},
    {"TlsTrustedCertificateDownloads",
     [](WindowFault& t) {
       // The two rows above fail for their certificate, not for the set-up.
       Case c = DrivenFrom(t, t.TlsUrl("subjectAltName=IP:127.0.0.1"));
       c.caFile = t.TlsCertificate();
       c.boxes = {Message("File downloaded in :\r\n" + c.target)};
       c.onDisk = Exactly(PatternBytes(20000));
       c.finishes = true;
       if (c.parameters[0].empty()) c.skip = "openssl cannot make or serve certificates here";
       return c;
     }},

    // The target file. What it is and whether its folder takes a new file is
    // settled before anything is asked of the server.
    {"TargetInAMissingFolder",
     [](WindowFault& t) {
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "missing/a.zip");
       c = Failing(c, CannotCreate(c.target, "No such file or directory"), NoFile());
       c.requests = 0;
       return c;
     },
     true},
    {"TargetInAReadOnlyFolder",
     [](WindowFault& t) {
       fs::create_directories(t.temp / "locked");
       // Open to look into for everyone, closed for writing.
       fs::permissions(t.temp / "locked",
                       fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "locked/a.zip");
       c = Failing(c, CannotCreate(c.target, "Permission denied"), NoFile());
       c.requests = 0;
       t.AsOrdinaryUser();
       c.skip = t.DropFailure();
       if (c.skip.empty() && euidaccess((t.temp / "locked").c_str(), W_OK) == 0) {
         c.skip = "this user may write into read-only folders";
       }
       return c;
     },
     true},
    {"TargetIsAReadOnlyFile",
     [](WindowFault& t) {
       Case c = Driven(t, ServerScript::PatternBody(200, 20000));
       t.temp.Write("a.zip", kEarlierFile);
       fs::permissions(c.target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       c = Failing(c, CannotCreate(c.target, "Permission denied"), Exactly(kEarlierFile));
       c.requests = 0;
       t.AsOrdinaryUser();
       c.skip = t.DropFailure();
       if (c.skip.empty() && euidaccess(c.target.c_str(), W_OK) == 0)
         c.skip = "this user may write into read-only files";
       return c;
     },
     true},
    {"TargetUnderAPlainFile",
     [](WindowFault& t) {
       t.temp.Write("a-file", "not a folder");
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "a-file/x.zip");
       c = Failing(c, CannotCreate(c.target, "Not a directory"), NoFile());
       c.requests = 0;
       return c;
     },
     true},
    {"TargetNamesAFolder",
     [](WindowFault& t) {
       fs::create_directories(t.temp / "folder");
       t.temp.Write("folder/inside", kEarlierFile);
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "folder");
       c = Failing(c, CannotCreate(c.target, "Is a directory"), StillA(fs::file_type::directory));
       c.requests = 0;
       return c;
     },
     true},
    {"TargetIsAFifo",
     [](WindowFault& t) {
       // Written into, a pipe nobody reads would hold the window inside the write.
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "pipe");
       if (mkfifo(c.target.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
       c = Failing(c, CannotCreate(c.target, "Is a named pipe, not a regular file"), StillA(fs::file_type::fifo));
       c.requests = 0;
       return c;
     },
     true},
    {"TargetIsADeviceNode",
     [](WindowFault& t) {
       // The same device as /dev/null, under the archive's name.
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "device");
       if (mknod(c.target.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
         c.skip = std::string("mknod refused here: ") + std::strerror(errno);
       }
       c = Failing(c, CannotCreate(c.target, "Is a device, not a regular file"), StillA(fs::file_type::character));
       c.requests = 0;
       return c;
     },
     true},
    {"TargetIsDevFull",
     [](WindowFault& t) {
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "/dev/full");
       c.target = "/dev/full";  // a name beginning with "/" stands as it is
       c = Failing(c, CannotCreate(c.target, "Is a device, not a regular file"), NotLookedAt());
       c.requests = 0;
       return c;
     },
     true},
    {"TargetIsAFifoWithACode",
     [](WindowFault& t) {
       // The vendor's server hears of no download that cannot happen.
       t.server.On("/dw001.php", ServerScript::WithLength(200, "thanks"));
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "pipe");
       c.parameters.insert(c.parameters.end(), {"", "CODE"});
       if (mkfifo(c.target.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
       c = Failing(c, CannotCreate(c.target, "Is a named pipe, not a regular file"), StillA(fs::file_type::fifo));
       c.requests = 0;
       return c;
     },
     true},
    {"TargetOfAnotherUserInAStickyFolderWithACode",
     [](WindowFault& t) {
       // A folder like the system's temporary one: anyone may add files, only
       // their owner may replace them. This user may not replace root's file.
       t.server.On("/dw001.php", ServerScript::WithLength(200, "thanks"));
       fs::create_directories(t.temp / "shared");
       fs::permissions(t.temp / "shared", fs::perms::all | fs::perms::sticky_bit);
       t.temp.Write("shared/a.zip", kEarlierFile);
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "shared/a.zip");
       c.parameters.insert(c.parameters.end(), {"", "CODE"});
       c = Failing(c, CannotCreate(c.target, "Operation not permitted"), Exactly(kEarlierFile));
       c.requests = 0;
       if (geteuid() != 0) {
         c.skip = "only root can lay a file here that the user running the window may not replace";
         return c;
       }
       t.AsOrdinaryUser();
       c.skip = t.DropFailure();
       return c;
     },
     true},
    {"DiskFullInTheMiddleOfTheBody",
     [](WindowFault& t) {
       const std::string folder = t.temp / "small";
       const std::string why = t.MountSmallFileSystem(folder);
       Case c = Driven(t, ServerScript::PatternBody(200, 1000000), "small/a.zip");
       c = Failing(c, "No space left on device.", Unchanged());
       c.requests = 1;
       c.skip = why;
       return c;
     }},

    // Cancels, at each moment of a download.
    {"CancelWhileTheDrivenStartIsPending",
     [](WindowFault& t) {
       Case c = Driven(t, ServerScript::PatternBody(200, 20000));
       c.act = [] { Form1->ButtonCancel->Click(); };
       // Nothing was deleted, so nothing is said to be.
       c.boxes = {Message("Download Aborted")};
       c.onDisk = Unchanged();
       c.closes = true;
       c.requests = 0;
       return c;
     }},
    {"CancelDuringABodyWithLength",
     [](WindowFault& t) {
       return CancelledBody(t, {{"Content-Length", "1000000"}}, false);
     }},
    {"CancelDuringABodyUntilClose",
     [](WindowFault& t) {
       return CancelledBody(t, {{"Connection", "close"}}, false);
     }},
    {"CancelDuringAChunkedBody",
     [](WindowFault& t) {
       return CancelledBody(t, {{"Transfer-Encoding", "chunked"}}, true);
     }},
    {"CancelWhileWaitingForTheAnswer",
     [](WindowFault& t) {
       // Expects the client to end a request cancelled before any body arrived
       // without an error. A client that still raises "Connection Closed
       // Gracefully." here puts its error box in between, and this row fails.
       Case c = Driven(t, ServerScript().Stall());
       c.act = [&t] {
         auto idle = Form1->IdHTTP1->OnIdle;
         Form1->IdHTTP1->OnIdle = [&t, idle, posted = false]() mutable {
           if (!posted && t.server.RequestCount() == 1) {
             posted = true;
             QTimer::singleShot(100, [] { Form1->ButtonCancel->Click(); });
           }
           idle();
         };
       };
       c.boxes = {Message("Download Aborted")};
       c.onDisk = Unchanged();
       c.closes = true;
       c.requests = 1;
       return c;
     }},
    {"CancelDuringTheNotification",
     [](WindowFault& t) {
       t.server.On("/dw001.php",
                   ServerScript().Head(200, {{"Content-Length", "100000"}}).Body(PatternBytes(40000)).Stall());
       Case c = Driven(t, ServerScript::PatternBody(200, 20000));
       c.parameters.insert(c.parameters.end(), {"", "CODE"});
       c.act = [&t] { t.CancelAfter(1); };
       c.boxes = {Message("Download Aborted")};
       c.onDisk = Unchanged();
       c.closes = true;
       c.requests = 1;  // the notification; the archive is never asked for
       return c;
     }},
    {"CancelAfterAFinishedDownloadBeforeTheTick",
     [](WindowFault& t) {
       // The archive this run put in place is the one file a cancel deletes.
       Case c = Driven(t, ServerScript::PatternBody(200, 20000));
       c.parameters.push_back("autolaunch");
       c.act = [] {
         auto end = Form1->IdHTTP1->OnWorkEnd;
         Form1->IdHTTP1->OnWorkEnd = [end](TObject* s, TWorkMode m) {
           end(s, m);
           QTimer::singleShot(0, [] { Form1->ButtonCancel->Click(); });
         };
       };
       c.boxes = {Message("Download Aborted"), Message("File Deleted :\r\n" + c.target)};
       c.onDisk = NoFile();
       c.closes = true;
       c.requests = 1;
       return c;
     }},

    // The command line and the notification.
    {"TabInTheTargetName",
     [](WindowFault& t) {
       Case c = Driven(t, ServerScript::PatternBody(200, 20000), "a\tb.zip");
       c.startupError = "EArgumentException: Invalid characters in path";
       c.onDisk = Unchanged();
       c.requests = 0;
       return c;
     }},
    {"NotificationServerRefuses",
     [](WindowFault& t) {
       const std::string port = std::to_string(t.RefusingPort());
       t.environment.Set("TUNAVEL_DOWNLOAD_SERVER", "127.0.0.1:" + port);
       Case c = Driven(t, ServerScript::PatternBody(200, 20000));
       c.parameters.insert(c.parameters.end(), {"", "CODE"});
       // curl's own text.
       c = Failing(c, "Failed to connect to 127.0.0.1 port " + port + " after N ms: Couldn't connect to server.",
                   Unchanged());
       c.requests = 0;
       return c;
     }},

    // The download-source file beside the program.
    {"SourceFileMissing", [](WindowFault& t) { return SourceFails(FromSource(t), "File not found."); }},
    {"SourceFileUnreadable",
     [](WindowFault& t) {
       Case c = FromSource(t);
       t.temp.Write("app/sourcedownload1.txt", t.server.Url("/a.zip"));
       fs::permissions(t.SourceFile(), fs::perms::none);
       c = SourceFails(c, "I/O error 13.");
       t.AsOrdinaryUser();
       c.skip = t.DropFailure();
       if (c.skip.empty() && euidaccess(t.SourceFile().c_str(), R_OK) == 0)
         c.skip = "this user may read unreadable files";
       return c;
     },
     // Run once: the ordinary user could not lay the earlier file in the test's folder.
     true},
    // Neither a FIFO nor an endless device may hold the start up or fill the
    // memory: both are refused before anything is read.
    {"SourceFileIsAFifo",
     [](WindowFault& t) {
       if (mkfifo(t.SourceFile().c_str(), 0600) != 0) ADD_FAILURE() << "no FIFO";
       return SourceFails(FromSource(t), "Not a regular file.");
     }},
    {"SourceFileLinksToDevZero",
     [](WindowFault& t) {
       fs::create_symlink("/dev/zero", t.SourceFile());
       return SourceFails(FromSource(t), "Not a regular file.");
     }},
    {"SourceFileOverOneMiB",
     [](WindowFault& t) {
       Case c = FromSource(t);
       t.temp.Write("app/sourcedownload1.txt", t.server.Url("/a.zip") + "\n" + std::string(1024 * 1024, 'x'));
       return SourceFails(c, "File too large.");
     }},
    {"SourceFileIsAFolder",
     [](WindowFault& t) {
       fs::create_directories(t.SourceFile());
       return SourceFails(FromSource(t), "I/O error 21.");
     }},
    {"SourceNamesAMissingArchive",
     [](WindowFault& t) {
       Case c = FromSource(t);
       t.temp.Write("app/sourcedownload1.txt", t.server.Url("/gone.zip"));
       t.server.On("/gone.zip", ServerScript::PatternBody(404, 12000));
       c.boxes = {Error("HTTP/1.1 404 Not Found.")};
       c.onDisk = Unchanged();
       c.saveDialogs = 1;
       c.requests = 1;
       return c;
     }},
    {"SourceFileWithByteOrderMark",
     [](WindowFault& t) {
       Case c = FromSource(t);
       t.temp.Write("app/sourcedownload1.txt", "\xEF\xBB\xBF" + t.server.Url("/a.zip"));
       return SourceDownloads(c);
     }},
    {"SourceFileWithCrLf",
     [](WindowFault& t) {
       Case c = FromSource(t);
       t.temp.Write("app/sourcedownload1.txt", t.server.Url("/a.zip") + "\r\n");
       return SourceDownloads(c);
     }},
};

// The names in the target's folder that a download left beside the target.
std::vector<std::string> LeftBeside(const std::string& target) {
  std::vector<std::string> left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(target).parent_path(), error)) {
    const std::string name = entry.path().filename();
    if (name.find(".part") != std::string::npos) left.push_back(name);
  }
  return left;
}

TEST_P(WindowFault, UserIsToldDiskHoldsWhatArrivedWindowStaysUsable) {
  const Case c = GetParam().row.arrange(*this);
  if (!c.skip.empty()) GTEST_SKIP() << c.skip;
  const bool earlierFile = GetParam().earlierFile;
  if (earlierFile) {
    std::ofstream(c.target, std::ios::binary) << kEarlierFile;
    ASSERT_EQ(ReadBytes(c.target), kEarlierFile);
  }

  int ticksDuringTransfer = 0;
  if (!c.startupError.empty()) {
    EXPECT_EQ(Raised([&] { StartWindow(c.parameters); }), c.startupError);
    EXPECT_EQ(Form1, nullptr);
  } else {
    StartWindow(c.parameters);
    ASSERT_NE(Form1, nullptr);
    Form1->IdHTTP1->ConnectTimeout = 5s;
    Form1->IdHTTP1->ReadTimeout = c.readTimeout;
    Form1->IdHTTP1->CAFile = rtl::FromUtf8(c.caFile);
    if (c.act) c.act();
    QTimer ticker;
    ticker.setInterval(100);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (Form1 != nullptr && Form1->FileStream != nullptr) ++ticksDuringTransfer;
    });
    ticker.start();
    if (c.parameters.empty()) {
      dialogs->saveAnswers.push_back(rtl::FromUtf8(c.target));
      QTest::keyClick(Form1->Widget(), Qt::Key_1);
    }
    if (c.finishes || c.closes) {
      ASSERT_TRUE(WaitForEnd());
    } else {
      ASSERT_TRUE(Spin("the download ends and nothing is pending", [] { return !Form1->DownloadBusy(); }));
    }
  }

  EXPECT_EQ(Boxes(), c.boxes);
  EXPECT_EQ(SaveDialogs(), c.saveDialogs);

  OnDisk onDisk = c.onDisk;
  if (onDisk.kind == OnDisk::Unchanged) onDisk = earlierFile ? Exactly(kEarlierFile) : NoFile();
  std::error_code error;
  switch (onDisk.kind) {
    case OnDisk::NoFile: EXPECT_FALSE(fs::exists(fs::symlink_status(c.target, error))) << c.target; break;
    case OnDisk::Exactly:
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target, error))) << c.target;
      EXPECT_EQ(ReadBytes(c.target), onDisk.bytes);
      break;
    case OnDisk::Still:
      EXPECT_EQ(fs::symlink_status(c.target, error).type(), onDisk.type) << c.target;
      if (onDisk.type == fs::file_type::directory) {
        EXPECT_EQ(ReadBytes(c.target + "/inside"), kEarlierFile);
      }
      break;
    case OnDisk::Unchanged:
    case OnDisk::NotLookedAt: break;
  }
  EXPECT_EQ(LeftBeside(c.target), std::vector<std::string>{});

  if (c.finishes) {
    EXPECT_EQ(AwaitOpenerCalls(), std::vector<std::vector<std::string>>{{c.target}});
  } else {
    EXPECT_TRUE(OpenerCalls().empty());
    EXPECT_EQ(terminated, c.closes);
  }
  if (c.requests) {
    EXPECT_EQ(server.RequestCount(), *c.requests);
  }
  if (!c.label.empty()) {
    EXPECT_EQ(Utf8(Form1->Label1->Text), c.label);
  }
  if (c.eventsDuringTransfer) {
    // A tick every 100 ms over five seconds: about fifty fall due. Ten is a
    // bound on behaviour, not on speed: a frozen window handles none.
    EXPECT_GE(ticksDuringTransfer, 10);
  }

  if (Form1 != nullptr && !c.finishes && !c.closes) {
    // After a failure the interactive window offers the editions again; the
    // driven one keeps them hidden.
    EXPECT_EQ(Form1->ButtonDownload1->Visible, c.parameters.empty());
    // The keys still reach the commands.
    EXPECT_FALSE(Form1->DownloadBusy());
    dialogs->shown.clear();
    QTest::keyClick(Form1->Widget(), Qt::Key_0);
    EXPECT_EQ(Boxes(), std::vector<Box>{Message("Download Aborted")});
    EXPECT_TRUE(Form1->ButtonDownload1->Visible);
  }
}

// Every row with no target; those that do not make their own target once
// more over the user's earlier file.
std::vector<Run> Runs() {
  std::vector<Run> runs;
  for (const Row& row : kRows) {
    runs.push_back({row, false});
    if (!row.ownTarget) runs.push_back({row, true});
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowFault, testing::ValuesIn(Runs()), [](const testing::TestParamInfo<Run>& info) {
  return info.param.row.name + (info.param.earlierFile ? "_OverAFile" : "");
});

}  // namespace

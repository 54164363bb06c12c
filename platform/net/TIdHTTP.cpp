// The client over libcurl's multi interface. The program does not link
// libcurl: the curl_* calls below go to the stand-ins in CurlOnDemand.cpp,
// which load libcurl at the first request, since loading it at exec made the
// window appear later. Only the headers come from libcurl at build time.
#include "TIdHTTP.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "IdExceptions.h"
#include "TIdAddressResolver.h"
#include "TIdBodyReader.h"
#include "TIdCharset.h"
#include "TIdHeaderParser.h"

namespace {

// curl reads from the socket in pieces of this size; larger pieces mean fewer
// trips through the multi loop on a fast link.
constexpr long kReceiveBufferSize = 512 * 1024;

using Clock = std::chrono::steady_clock;

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value must not end the header line early.
std::string HeaderValue(const String& value) {
  std::string text = rtl::ToUtf8(value);
  std::replace_if(
      text.begin(), text.end(), [](unsigned char c) { return c < 32 || c == 127; }, ' ');
  return text;
}

bool IsSuccess(int code) { return code >= 200 && code < 300; }

int CeilMilliseconds(Clock::duration duration) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60 * 60 * 1000));
}

}  // namespace

struct TIdHTTP::Impl {
  // How the multi loop ended.
  struct Outcome {
    bool done = false;           // curl reported the transfer finished
    CURLcode result = CURLE_OK;  // its result, when done
    bool timedOut = false;
    CURLMcode multiError = CURLM_OK;
  };

  explicit Impl(TIdHTTP& owner);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Get(const String& url, TStream* stream);
  void Prepare(const std::string& address, TStream* stream);
  // At the end of the final header block, with curl's status code for it.
  void FinalBlockEnded(long code);
  Outcome Run();
  void Finish(const Outcome& outcome);
  std::exception_ptr Classify(const Outcome& outcome);
  String CurlText(CURLcode code) const;
  EIdHTTPProtocolException ProtocolError() const;
  void CloseKeptConnections();

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
  static int OnRequestReady(void* user, char*, char*, int, int);
  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address);
  static int OnCloseSocket(void* user, curl_socket_t socket);

  TIdHTTP& owner;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string defaultCAInfo;

  TIdHTTPResponse response;
  TIdHeaderParser head;
  bool answered = false;  // the final header block has ended
  TIdBodyKind kind = TIdBodyKind::None;
  TIdBodyReader body;
  TIdAddressResolver addresses;
  TStream* target = nullptr;  // the caller's stream for this request; null: into memory

  std::atomic<bool> running{false};
  bool requestSent = false;
  std::uint64_t bytesSeen = 0;  // header and body bytes of this request, for the read time-out
  bool cookiesOn = false;
  bool freshConnect = false;
  std::string lastOrigin;           // scheme, server and port of the last request
  std::set<curl_socket_t> sockets;  // every socket curl holds open, kept connections included
};

TIdHTTP::Impl::Impl(TIdHTTP& owner) : owner(owner) {
  InitialiseCurlOnce();
  easy = curl_easy_init();
  multi = curl_multi_init();
  if (easy == nullptr || multi == nullptr) {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    throw EIdException(u"The HTTP client could not be started");
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnRequestReady);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::OnCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);

  // Remember the built-in bundle: a CAFile replaces it, and clearing CAFile brings it back.
  char* caInfo = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &caInfo) == CURLE_OK && caInfo != nullptr) defaultCAInfo = caInfo;
}

TIdHTTP::Impl::~Impl() {
  if (running) curl_multi_remove_handle(multi, easy);
  // The multi handle closes the kept connections through OnCloseSocket, so it goes while this is whole.
  curl_multi_cleanup(multi);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
}

void TIdHTTP::Impl::Get(const String& url, TStream* stream) {
  if (running) throw EIdException(u"A request is already running on this connection");
  const std::string address = addresses.Resolve(url);
  // The connection kept for one server is of no use to another; it is closed
  // rather than left open until the client goes.
  const std::string origin = addresses.Origin();
  if (!lastOrigin.empty() && origin != lastOrigin) CloseKeptConnections();
  lastOrigin = origin;
  Prepare(address, stream);
  Finish(Run());
}

void TIdHTTP::Impl::Prepare(const std::string& address, TStream* stream) {
  response = TIdHTTPResponse();
  head.Reset();
  answered = false;
  kind = TIdBodyKind::None;
  body.Reset(&owner, &response);
  target = stream;
  errorBuffer[0] = '\0';
  requestSent = false;
  bytesSeen = 0;

  curl_easy_setopt(easy, CURLOPT_URL, address.c_str());

  // Given as our own headers, Accept and User-Agent replace curl's and come in this order.
  curl_slist* list = curl_slist_append(nullptr, ("Accept: " + HeaderValue(owner.Request.Accept)).c_str());
  if (list != nullptr) {
    curl_slist* full = curl_slist_append(list, ("User-Agent: " + HeaderValue(owner.Request.UserAgent)).c_str());
    if (full == nullptr) curl_slist_free_all(list);
    list = full;
  }
  if (list == nullptr) throw EIdException(u"Out of memory for the request headers");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(headers);
  headers = list;

  if (owner.AllowCookies && !cookiesOn) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // starts the in-memory cookie store
    cookiesOn = true;
  } else if (!owner.AllowCookies && cookiesOn) {
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));  // drops it
    cookiesOn = false;
  }

  const std::string caFile = rtl::ToUtf8(owner.CAFile);
  if (!caFile.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_CAINFO, defaultCAInfo.empty() ? nullptr : defaultCAInfo.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, owner.ConnectTimeout.count())));
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, freshConnect ? 1L : 0L);
  freshConnect = false;
}

TIdHTTP::Impl::Outcome TIdHTTP::Impl::Run() {
  Outcome outcome;
  const CURLMcode added = curl_multi_add_handle(multi, easy);
  if (added != CURLM_OK) throw EIdSocketError(rtl::FromUtf8(curl_multi_strerror(added)));
  running = true;

  const Clock::duration idleSlice = std::max(owner.IdleSlice, std::chrono::milliseconds(1));
  const Clock::duration readTimeout = std::max(owner.ReadTimeout, std::chrono::milliseconds(1));
  Clock::time_point now = Clock::now();
  Clock::time_point lastIdle = now;
  Clock::time_point lastActivity = now;
  std::uint64_t seen = 0;
  bool timing = false;  // the read time-out runs from the moment the request went out

  for (;;) {
    const std::uint64_t seenBefore = bytesSeen;
    int stillRunning = 0;
    outcome.multiError = curl_multi_perform(multi, &stillRunning);
    if (outcome.multiError != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        outcome.done = true;
        outcome.result = message->data.result;
      }
    }
    body.ReportPending();
    if (outcome.done || body.Halted()) break;

    now = Clock::now();
    if (requestSent && !timing) {
      timing = true;
      lastActivity = now;
    }
    if (bytesSeen != seen) {
      seen = bytesSeen;
      lastActivity = now;
    }
    if (timing && now - lastActivity >= readTimeout) {
      outcome.timedOut = true;
      break;
    }

    // While bytes flow there is more to read at once: asking first whether
    // there is would cost a system call per block for nothing.
    if (bytesSeen == seenBefore) {
      Clock::duration wait = idleSlice - (now - lastIdle);
      if (timing) wait = std::min(wait, readTimeout - (now - lastActivity));
      curl_multi_poll(multi, nullptr, 0, CeilMilliseconds(wait), nullptr);
      now = Clock::now();
    }

    if (now - lastIdle >= idleSlice) {
      lastIdle = now;
      if (owner.OnIdle) body.Guard(owner.OnIdle);
      if (body.Halted()) break;
    }
  }

  // Removing an unfinished transfer makes curl close its connection.
  curl_multi_remove_handle(multi, easy);
  running = false;
  if (body.Halted() || outcome.timedOut) {
    // Whatever the server still sends must not reach the next request. For
    // a time-out, and for a stop in the middle of an answer, curl has closed
    // the connection already; but a Disconnect that came with the answer's
    // last bytes finds the transfer finished, and curl keeps its connection
    // for the next request. A Disconnect closes the connection all the same.
    CloseKeptConnections();
  }
  return outcome;
}

void TIdHTTP::Impl::Finish(const Outcome& outcome) {
  std::exception_ptr error = Classify(outcome);
  body.End();
  if (error == nullptr) error = body.Failure();  // OnWorkEnd itself failed
  if (error != nullptr) std::rethrow_exception(error);
}

std::exception_ptr TIdHTTP::Impl::Classify(const Outcome& outcome) {
  response.BodyComplete = false;

  if (body.Failure() != nullptr) return body.Failure();
  if (body.StopRequested()) {
    // Broken off on purpose: before the answer came, or during an error
    // answer's body, there is nothing to report. A body with a known end, or
    // one read until close, simply stops where it was cut; a chunked one is
    // left in the middle of its framing.
    if (answered && IsSuccess(response.ResponseCode) && kind == TIdBodyKind::Chunked) {
      return std::make_exception_ptr(EIdConnClosedGracefully());
    }
    return nullptr;
  }
  if (answered && !IsSuccess(response.ResponseCode)) return std::make_exception_ptr(ProtocolError());
  if (body.Full()) return nullptr;  // a text answer's head is all that is kept of it
  if (outcome.timedOut) return std::make_exception_ptr(EIdReadTimeout(u"Read timed out"));
  if (outcome.multiError != CURLM_OK) {
    return std::make_exception_ptr(EIdSocketError(rtl::FromUtf8(curl_multi_strerror(outcome.multiError))));
  }
  if (outcome.result == CURLE_PARTIAL_FILE && answered && kind == TIdBodyKind::Length) {
    return std::make_exception_ptr(EIdIncompleteBody(u"Connection closed after " +
                                                     rtl::IntToStr(response.BodyReceived) + u" of " +
                                                     rtl::IntToStr(response.ContentLength) + u" bytes"));
  }
  if (outcome.result == CURLE_PARTIAL_FILE && answered && kind == TIdBodyKind::Chunked) {
    return std::make_exception_ptr(EIdConnClosedGracefully());
  }
  if (outcome.result == CURLE_OUT_OF_MEMORY && !answered) {
    // curl refuses a header line past its limit with this code; "Out of memory" would mislead.
    return std::make_exception_ptr(EIdSocketError(u"The answer's header is too large"));
  }
  if (outcome.result == CURLE_WEIRD_SERVER_REPLY && !answered &&
      std::string_view(errorBuffer).rfind("Invalid Content-Length", 0) == 0) {
    // curl refuses an empty or negative length before the line reaches us; it says so as we do.
    return std::make_exception_ptr(EIdBadFraming(u"The server announced an invalid length"));
  }
  if (outcome.result == CURLE_OPERATION_TIMEDOUT) {
    return std::make_exception_ptr(EIdReadTimeout(CurlText(outcome.result)));
  }
  if (outcome.result != CURLE_OK || !outcome.done) {
    return std::make_exception_ptr(EIdSocketError(CurlText(outcome.result)));
  }
  response.BodyComplete = kind != TIdBodyKind::Length || response.BodyReceived == response.ContentLength;
  return nullptr;
}

String TIdHTTP::Impl::CurlText(CURLcode code) const {
  std::string text = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return rtl::FromUtf8(text);
}

EIdHTTPProtocolException TIdHTTP::Impl::ProtocolError() const {
  return EIdHTTPProtocolException(response.ResponseText, response.ResponseCode,
                                  net::DecodeBody(body.Memory(), head.ContentType()));
}

void TIdHTTP::Impl::CloseKeptConnections() {
  // curl finds a shut connection dead and opens a new one; the fresh-connect
  // flag makes sure of it for the very next request.
  for (curl_socket_t socket : sockets) shutdown(socket, SHUT_RDWR);
  freshConnect = true;
}

std::size_t TIdHTTP::Impl::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  Impl& self = *static_cast<Impl*>(user);
  const std::size_t length = size * count;
  self.bytesSeen += length;
  if (self.body.Halted()) return 0;
  // Trailers of a chunked body come through here too; they change nothing.
  if (self.answered) return length;
  const std::string_view line(data, length);
  self.body.Guard([&] {
    if (!self.head.Line(line)) return;
    long code = 0;
    curl_easy_getinfo(self.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return;  // the end of an interim block
    self.FinalBlockEnded(code);
  });
  return self.body.Halted() ? 0 : length;
}

void TIdHTTP::Impl::FinalBlockEnded(long code) {
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  answered = true;
  response.ResponseCode = static_cast<int>(code);
  response.ResponseText = rtl::FromUtf8(head.StatusLine());
  response.ContentLength = length;
  head.CheckFraming();
  if (code == 206) throw EIdPartialContent(response.ResponseText);

  if (code == 204 || code == 304 || length == 0) {
    kind = TIdBodyKind::None;
  } else if (length > 0) {
    kind = TIdBodyKind::Length;
  } else if (head.Chunked()) {
    kind = TIdBodyKind::Chunked;
  } else {
    kind = TIdBodyKind::UntilClose;
  }
  // Only a successful answer's body belongs in the caller's stream.
  body.Begin(IsSuccess(response.ResponseCode) ? target : nullptr, kind, std::max<std::int64_t>(length, 0));
}

std::size_t TIdHTTP::Impl::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  Impl& self = *static_cast<Impl*>(user);
  const std::size_t length = size * count;
  self.bytesSeen += length;
  return self.body.Take(data, length);
}

int TIdHTTP::Impl::OnRequestReady(void* user, char*, char*, int, int) {
  static_cast<Impl*>(user)->requestSent = true;
  return CURL_PREREQFUNC_OK;
}

curl_socket_t TIdHTTP::Impl::OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  try {
    static_cast<Impl*>(user)->sockets.insert(fd);
  } catch (...) {
    close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int TIdHTTP::Impl::OnCloseSocket(void* user, curl_socket_t socket) {
  static_cast<Impl*>(user)->sockets.erase(socket);
  return close(socket);
}

TIdHTTP::TIdHTTP(TComponent* AOwner) : TComponent(AOwner) {}

TIdHTTP::Impl& TIdHTTP::Started() {
  // The transfer library is set up with the first request, not with the window.
  if (!impl_) impl_ = std::make_unique<Impl>(*this);
  return *impl_;
}

TIdHTTP::~TIdHTTP() = default;

String TIdHTTP::Get(const String& AURL) {
  HTTPStored.CheckHonoured();
  Impl& impl = Started();
  impl.Get(AURL, nullptr);
  return net::DecodeBody(impl.body.Memory(), impl.head.ContentType());
}

void TIdHTTP::Get(const String& AURL, TStream& AResponseContent) {
  HTTPStored.CheckHonoured();
  Started().Get(AURL, &AResponseContent);
}

void TIdHTTP::Disconnect() {
  if (!impl_) return;
  if (impl_->running) {
    impl_->body.RequestStop();
    curl_multi_wakeup(impl_->multi);  // in case the call comes from another thread
    return;
  }
  impl_->CloseKeptConnections();
}

const TIdHTTPResponse& TIdHTTP::Response() const {
  static const TIdHTTPResponse none;
  return impl_ ? impl_->response : none;
}

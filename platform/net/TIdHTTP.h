#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "TComponent.h"
#include "TIdHTTPStored.h"
#include "TStream.h"

enum class TWorkMode { wmRead, wmWrite };

using TWorkBeginEvent = std::function<void(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TObject* ASender, TWorkMode AWorkMode)>;

// The request headers the client sends besides Host (and Cookie).
struct TIdHTTPRequest {
  String Accept = u"text/html, */*";
  String UserAgent = u"Mozilla/3.0 (compatible; Indy Library)";
};

// What the last answer said and how much of its body arrived.
struct TIdHTTPResponse {
  int ResponseCode = 0;             // 0 until a status line arrived
  String ResponseText;              // the status line as received, without its line end
  std::int64_t ContentLength = -1;  // the length curl framed the body by, -1 when none (chunked or read until close)
  std::int64_t BodyReceived = 0;    // body bytes taken so far
  bool BodyComplete = false;  // the body arrived whole: announced length reached, chunked end seen, or server close
};

// HTTP/1.1 and HTTPS client. Every call blocks the calling thread; while it
// waits for the network it calls OnIdle at least every IdleSlice. It keeps
// one connection open between requests to the same server and port; a
// request to another closes it first.
class TIdHTTP : public TComponent {
 public:
  explicit TIdHTTP(TComponent* AOwner);
  ~TIdHTTP() override;
  String ClassName() const override { return u"TIdHTTP"; }

  // GET into memory; the body is decoded by the charset the answer names
  // (UTF-8 when it names none). Of a longer body the first 64 KiB are
  // returned: the rest is not read, and the connection is dropped.
  String Get(const String& AURL);
  // GET into a stream: the body of a 2xx answer goes into AResponseContent
  // block by block. An answer outside 2xx raises EIdHTTPProtocolException
  // once at most 64 KiB of its body are read; a 206 raises EIdPartialContent
  // and framing headers that contradict each other EIdBadFraming, both
  // before any byte is stored.
  void Get(const String& AURL, TStream& AResponseContent);

  // Closes the connection. From inside a work event or OnIdle it breaks off
  // the running request: before the answer arrived, or during an error
  // answer's body, the request then ends without an error and reports
  // nothing of it; during a chunked body it raises EIdConnClosedGracefully.
  // Outside a request it drops the kept connection.
  void Disconnect();

  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;
  // Called while a request waits for the network.
  std::function<void()> OnIdle;

  bool AllowCookies = true;
  TIdHTTPRequest Request;
  // Checked by every request, which raises EIdUnsupportedSetting for a value it cannot honour.
  TIdHTTPStored HTTPStored;
  // Final for the answer by the time OnWorkEnd fires: the end-of-transfer decision reads it there.
  const TIdHTTPResponse& Response() const;

  std::chrono::milliseconds ConnectTimeout{30000};
  // A request during which no byte arrives for this long fails.
  std::chrono::milliseconds ReadTimeout{60000};
  std::chrono::milliseconds IdleSlice{50};
  // Extra certificate authorities to trust besides the system's store (a PEM file); empty: the system's only.
  String CAFile;

 private:
  struct Impl;
  Impl& Started();
  std::unique_ptr<Impl> impl_;
};

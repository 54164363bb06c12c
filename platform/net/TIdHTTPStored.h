#pragma once

#include <cstdint>
#include <set>

#include "String.h"

enum class THTTPOption {
  hoInProcessAuth,
  hoKeepOrigProtocol,
  hoForceEncodeParams,
  hoNoProtocolErrorException,
  hoWantProtocolErrorContent,
};
enum class TIdHTTPProtocolVersion { pv1_0, pv1_1 };

struct TIdProxyParams {
  String ProxyServer;
  int ProxyPort = 0;
  bool BasicAuthentication = false;
};

// The request's stored values; the client sends its Accept and User-Agent
// only, so a GET never has a body, a range or credentials.
struct TIdHTTPRequestStored {
  std::int64_t ContentLength = -1;
  std::int64_t ContentRangeEnd = -1;
  std::int64_t ContentRangeStart = -1;
  std::int64_t ContentRangeInstanceLength = -1;
  bool BasicAuthentication = false;
  String RangesUnits = u"bytes";
};

// The form's stored values which the client does not act on: it always works
// as their defaults say (no redirect followed, HTTP/1.1, a direct connection,
// a bare GET). A request refuses any other value that would matter, rather
// than quietly doing something else; RedirectMaximum, MaxAuthRetries and
// Request.RangesUnits could matter only beside a value that is refused.
struct TIdHTTPStored {
  bool HandleRedirects = false;
  int RedirectMaximum = 15;
  int MaxAuthRetries = 3;
  TIdHTTPProtocolVersion ProtocolVersion = TIdHTTPProtocolVersion::pv1_1;
  // hoForceEncodeParams concerns posted form fields only, which a GET has none of.
  std::set<THTTPOption> HTTPOptions{THTTPOption::hoForceEncodeParams};
  TIdProxyParams ProxyParams;
  TIdHTTPRequestStored Request;

  // Raises EIdUnsupportedSetting naming the first value the client cannot honour.
  void CheckHonoured() const;
};

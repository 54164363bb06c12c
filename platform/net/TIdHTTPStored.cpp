/*
 * Checks the stored settings of the HTTP form against what the client actually does, and throws
 * EIdUnsupportedSetting for the first one that differs. The checks run in a fixed order through
 * Refuse, so the message names the earliest setting that cannot be honoured.
 */
#include "TIdHTTPStored.h"

#include "IdExceptions.h"

namespace {

void Refuse(bool refused, const char16_t* what) {
  if (refused) throw EIdUnsupportedSetting(what);
}

}  // namespace

void TIdHTTPStored::CheckHonoured() const {
  Refuse(HandleRedirects, u"HandleRedirects True is not supported: redirects are never followed");
  Refuse(ProtocolVersion != TIdHTTPProtocolVersion::pv1_1,
         u"ProtocolVersion pv1_0 is not supported: requests go out as HTTP/1.1");
  // Every option must be hoForceEncodeParams; an empty set passes too, since the loop then checks
  // nothing.
  for (THTTPOption option : HTTPOptions) {
    Refuse(option != THTTPOption::hoForceEncodeParams, u"HTTPOptions other than hoForceEncodeParams are not supported");
  }
  Refuse(!ProxyParams.ProxyServer.empty() || ProxyParams.ProxyPort != 0 || ProxyParams.BasicAuthentication,
         u"A proxy is not supported: the client connects directly");
  Refuse(Request.ContentLength != -1, u"Request.ContentLength is not supported: a GET sends no body");
  Refuse(Request.ContentRangeStart != -1 || Request.ContentRangeEnd != -1 || Request.ContentRangeInstanceLength != -1,
         u"Request.ContentRange is not supported: a GET sends no body");
  Refuse(Request.BasicAuthentication, u"Request.BasicAuthentication is not supported: no credentials are sent");
}

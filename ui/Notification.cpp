/*
 * Resolves the download server the same way DownloadServer.cpp does, and builds the address used
 * to notify it.
 */
#include "Notification.h"

#include "Environment.h"
#include "TIdURI.h"

// The build's setting (CMake cache variable TUNAVEL_DOWNLOAD_SERVER).
#ifndef TUNAVEL_DOWNLOAD_SERVER
#error "TUNAVEL_DOWNLOAD_SERVER must name the vendor's download server"
#endif

String DownloadServer() {
  String server;
  if (rtl::GetEnvironmentVariable("TUNAVEL_DOWNLOAD_SERVER", server) && !server.empty()) return server;
  return rtl::FromUtf8(TUNAVEL_DOWNLOAD_SERVER);
}

String NotificationURL(const String& server, const String& code, const String& platform) {
  return u"http://" + server + u"/dw001.php?tdwn=" + net::PercentEncode(code, net::IsUnreserved) + u"&tver=" +
         net::PercentEncode(platform, net::IsUnreserved);
}

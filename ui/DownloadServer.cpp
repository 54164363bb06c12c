#include "DownloadServer.h"

#include "Environment.h"

#ifndef TUNAVEL_DOWNLOAD_SERVER
#define TUNAVEL_DOWNLOAD_SERVER "download.tunavel.com"
#endif

String DownloadServer() {
  String server;
  if (rtl::GetEnvironmentVariable("TUNAVEL_DOWNLOAD_SERVER", server) && !server.empty()) return server;
  return rtl::FromUtf8(TUNAVEL_DOWNLOAD_SERVER);
}

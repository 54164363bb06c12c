/*
 * Returns the download server's host: the TUNAVEL_DOWNLOAD_SERVER variable when it is set and
 * non-empty, otherwise the build-time value.
 */
#include "DownloadServer.h"

#include "Environment.h"

// The build's setting (CMake cache variable TUNAVEL_DOWNLOAD_SERVER).
#ifndef TUNAVEL_DOWNLOAD_SERVER
#error "TUNAVEL_DOWNLOAD_SERVER must name the vendor's download server"
#endif

String DownloadServer() {
  String server;
  if (rtl::GetEnvironmentVariable("TUNAVEL_DOWNLOAD_SERVER", server) && !server.empty()) return server;
  return rtl::FromUtf8(TUNAVEL_DOWNLOAD_SERVER);
}

#pragma once

#include "String.h"

// Host name (or host:port) of the vendor's download server that receives the
// notification: the build's setting, or TUNAVEL_DOWNLOAD_SERVER for one run.
String DownloadServer();

// The address that tells the download server which product was fetched for
// which platform. server is a host or host:port; both values are
// percent-encoded (UTF-8) except for the unreserved characters A-Z a-z 0-9 - . _ ~
String NotificationURL(const String& server, const String& code, const String& platform);

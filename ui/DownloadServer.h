#pragma once

#include "String.h"

// Host name (or host:port) of the vendor's download server that receives the
// notification: the build's setting, or TUNAVEL_DOWNLOAD_SERVER for one run.
String DownloadServer();

#pragma once

#include "String.h"

// The address that tells the download server which product was fetched for
// which platform. server is a host or host:port; both values are
// percent-encoded (UTF-8) except for the unreserved characters A-Z a-z 0-9 - . _ ~
String BuildNotificationURL(const String& server, const String& code, const String& platform);

/*
 * Builds the notification address by joining the server with two query values, each escaped by
 * EncodeQueryValue so that only unreserved bytes stand as they are.
 */
#include "TNotification.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

String EncodeQueryValue(const String& value) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  String out;
  // A blank becomes %20 and "&" becomes %26, so neither value can end its parameter early.
  for (unsigned char byte : rtl::ToUtf8(value)) {
    if (IsUnreserved(byte)) {
      out.push_back(byte);
    } else {
      out.push_back(u'%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace

String BuildNotificationURL(const String& server, const String& code, const String& platform) {
  return u"http://" + server + u"/dw001.php?tdwn=" + EncodeQueryValue(code) + u"&tver=" +
         EncodeQueryValue(platform);
}

// The address that tells the vendor's server what was fetched.
#include <gtest/gtest.h>

#include "Notification.h"
#include "String.h"

namespace {

TEST(NotificationURL, NamesTheServerAndCarriesBothValuesEncodedInTheirOrder) {
  struct Row {
    String server, code, platform;
    std::string expected;
  };
  // Values are percent-encoded from their UTF-8 bytes, for example é becomes %C3%A9 and a space
  // becomes %20. Letters, digits, '-', '.', '_' and '~' pass through unchanged. Empty values still
  // keep both keys, and a port stays part of the server.
  const Row rows[] = {
      {u"srv", u"TUN-42", u"linux_x86.64~1", "http://srv/dw001.php?tdwn=TUN-42&tver=linux_x86.64~1"},
      {u"srv", u"a b&c#d", u"x=y?z/w+v%", "http://srv/dw001.php?tdwn=a%20b%26c%23d&tver=x%3Dy%3Fz%2Fw%2Bv%25"},
      {u"srv", u"caf\u00e9", u"\U0001F600", "http://srv/dw001.php?tdwn=caf%C3%A9&tver=%F0%9F%98%80"},
      {u"srv", u"", u"", "http://srv/dw001.php?tdwn=&tver="},
      {u"127.0.0.1:8080", u"x", u"y", "http://127.0.0.1:8080/dw001.php?tdwn=x&tver=y"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(rtl::ToUtf8(NotificationURL(row.server, row.code, row.platform)), row.expected);
  }
}

}  // namespace

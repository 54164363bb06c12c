#include <gtest/gtest.h>

#include "IdExceptions.h"
#include "NetTestSupport.h"
#include "TIdURI.h"
#include "TNotification.h"

using nettest::U;
using nettest::Utf8;

namespace {

struct NormaliseCase {
  const char* name;
  String input;
  std::string expected;
};

TEST(NormaliseAddress, EncodesWhatCannotStandInARequestLine) {
  const NormaliseCase cases[] = {
      {"plain address unchanged", u"http://h:8080/a/b.zip?x=1&y=2#f", "http://h:8080/a/b.zip?x=1&y=2#f"},
      {"blank", u"http://h/a b/c d.zip", "http://h/a%20b/c%20d.zip"},
      {"two-byte letter", u"http://h/caf\u00e9.zip", "http://h/caf%C3%A9.zip"},
      {"three-byte letter", u"http://h/\u20ac", "http://h/%E2%82%AC"},
      {"surrogate pair as one character", u"http://h/\U0001F600", "http://h/%F0%9F%98%80"},
      {"lone surrogate", u"http://h/\xD800x", "http://h/%EF%BF%BDx"},
      {"existing escape kept", u"http://h/a%20b%zz%", "http://h/a%20b%zz%"},
      {"printable punctuation kept", u"http://h/[]{}|^`\"<>\\'!$*+,;=@", "http://h/[]{}|^`\"<>\\'!$*+,;=@"},
      {"C1 control is not ASCII, so escaped", u"http://h/\u0085", "http://h/%C2%85"},
      {"no-break space", u"http://h/\u00a0", "http://h/%C2%A0"},
      {"empty", u"", ""},
  };
  for (const NormaliseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8(NormaliseAddress(c.input)), c.expected);
  }
}

TEST(NormaliseAddress, RefusesControlCharacters) {
  const String cases[] = {String(u"http://h/a\nb"), String(u"http://h/a\rb"), String(u"http://h/\tb"),
                          String(u"http://h/a\x7F"), String(u"http://h/a\x01"), String(u"http://h/a\0b", 11)};
  for (const String& input : cases) {
    SCOPED_TRACE(testing::PrintToString(Utf8(input)));
    try {
      NormaliseAddress(input);
      ADD_FAILURE() << "accepted";
    } catch (const EIdInvalidURL& e) {
      EXPECT_EQ(e.Message(), u"Invalid characters in URL");
    }
  }
}

TEST(AddressScheme, FindsTheSchemeOnlyAtTheStart) {
  const std::pair<String, String> cases[] = {
      {u"HTTP://h/", u"http"},   {u"https://h", u"https"}, {u"ftp://h/x", u"ftp"},
      {u"file:///etc", u"file"}, {u"svn+ssh://h", u"svn+ssh"}, {u"c:\\x", u"c"},
      {u"file.zip", u""},        {u"/a/b:c", u""},          {u"1http://h", u""},
      {u"//h/x", u""},           {u"", u""},                {u"a b:c", u""},
  };
  for (const auto& [input, scheme] : cases) {
    SCOPED_TRACE(Utf8(input));
    EXPECT_EQ(AddressScheme(input), scheme);
  }
}

TEST(BuildNotificationURL, EncodesBothValuesExceptUnreservedCharacters) {
  struct Case {
    String code, platform;
    std::string expected;
  };
  const Case cases[] = {
      {u"TUN-42", u"linux_x86.64~1", "http://srv/dw001.php?tdwn=TUN-42&tver=linux_x86.64~1"},
      {u"a b&c#d", u"x=y?z/w+v%", "http://srv/dw001.php?tdwn=a%20b%26c%23d&tver=x%3Dy%3Fz%2Fw%2Bv%25"},
      {u"caf\u00e9", u"\U0001F600", "http://srv/dw001.php?tdwn=caf%C3%A9&tver=%F0%9F%98%80"},
      {u"", u"", "http://srv/dw001.php?tdwn=&tver="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Utf8(BuildNotificationURL(u"srv", c.code, c.platform)), c.expected);
  }
  EXPECT_EQ(Utf8(BuildNotificationURL(u"127.0.0.1:8080", u"x", u"y")), "http://127.0.0.1:8080/dw001.php?tdwn=x&tver=y");
}

}  // namespace

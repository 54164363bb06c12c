/*
 * Checks the address helpers against tables of cases, each row run under its own trace so a
 * failure names it. NormaliseAddress turns what cannot stand in a request line into
 * percent-escaped UTF-8 bytes, keeps existing escapes and printable punctuation as they are, and
 * refuses control characters with EIdInvalidURL. AddressScheme reports a scheme only when it opens
 * the address. PercentEncode escapes every character its predicate does not allow.
 */
#include <gtest/gtest.h>

#include "IdExceptions.h"
#include "NetTestSupport.h"
#include "TIdURI.h"

using nettest::U;
using nettest::Utf8;

namespace {

// One row: the input is UTF-16, the expected address UTF-8 bytes, compared after Utf8.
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
    EXPECT_EQ(Utf8(net::NormaliseAddress(c.input)), c.expected);
  }
}

TEST(NormaliseAddress, RefusesControlCharacters) {
  // The length 11 keeps the last string up to and including its zero: nine characters for the
  // scheme and host part, then the "a", then the zero. Built from the pointer alone it would end
  // before the zero and hold no control character at all.
  const String cases[] = {String(u"http://h/a\nb"),  String(u"http://h/a\rb"),  String(u"http://h/\tb"),
                          String(u"http://h/a\x7F"), String(u"http://h/a\x01"), String(u"http://h/a\0b", 11)};
  for (const String& input : cases) {
    SCOPED_TRACE(testing::PrintToString(Utf8(input)));
    // A refusal of another exception type escapes the catch and fails the test; ADD_FAILURE marks
    // an accepted input and lets the loop go on.
    try {
      net::NormaliseAddress(input);
      ADD_FAILURE() << "accepted";
    } catch (const EIdInvalidURL& e) {
      EXPECT_EQ(e.Message(), u"Invalid characters in URL");
    }
  }
}

TEST(AddressScheme, FindsTheSchemeOnlyAtTheStart) {
  // The scheme comes back in lower case; a digit first, a slash first, or a blank before the colon
  // leaves it empty, while a drive letter counts as one.
  const std::pair<String, String> cases[] = {
      {u"HTTP://h/", u"http"},
      {u"https://h", u"https"},
      {u"ftp://h/x", u"ftp"},
      {u"file:///etc", u"file"},
      {u"svn+ssh://h", u"svn+ssh"},
      {u"c:\\x", u"c"},
      {u"file.zip", u""},
      {u"/a/b:c", u""},
      {u"1http://h", u""},
      {u"//h/x", u""},
      {u"", u""},
      {u"a b:c", u""},
  };
  for (const auto& [input, scheme] : cases) {
    SCOPED_TRACE(Utf8(input));
    EXPECT_EQ(net::AddressScheme(input), scheme);
  }
}

TEST(PercentEncode, KeepsWhatTheCallerAllowsAndEscapesTheUtf8BytesOfTheRest) {
  // With IsUnreserved, letters, digits and "-._~" stand; "%" itself is escaped to %25, unlike
  // NormaliseAddress, which keeps existing escapes.
  const std::pair<String, std::string> cases[] = {
      {u"TUN-42 linux_x86.64~1", "TUN-42%20linux_x86.64~1"},
      {u"a&c#d=y?z/w+v%", "a%26c%23d%3Dy%3Fz%2Fw%2Bv%25"},
      {u"caf\u00e9 \U0001F600", "caf%C3%A9%20%F0%9F%98%80"},
      {u"\xD800x", "%EF%BF%BDx"},
      {u"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(Utf8(net::PercentEncode(input, net::IsUnreserved)), expected);
  }
}

}  // namespace

#include "CodePage.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodeSetDecoder.h"

namespace {

struct DecodeCase {
  const char* codeSet;
  std::string bytes;
  String expected;
};

TEST(DecodeCodeSet, Utf8AndPlainAsciiGoThroughUtf8) {
  // Through iconv from ASCII the umlauts would be refused byte by byte.
  const std::string bytes = "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xFF!";
  const String expected = u"grüße 😀 \uFFFD!";
  for (const char* codeSet : {"UTF-8", "utf8", "ANSI_X3.4-1968", "ASCII", "US-ASCII", ""}) {
    SCOPED_TRACE(codeSet);
    EXPECT_EQ(rtl::DecodeCodeSet(bytes, codeSet), expected);
  }
}

TEST(DecodeCodeSet, OtherSetsThroughIconv) {
  const std::vector<DecodeCase> cases = {
      {"ISO-8859-1", "\xE9t\xE9 \x80\xFF", u"été \u0080ÿ"},
      {"ISO-8859-15", "\xA4 \xBD \xE9", u"€ œ é"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", u"Привет"},
      {"CP1252", "\x80 \x93q\x94", u"€ “q”"},
      {"EUC-JP", "\xC6\xFC\xCB\xDC", u"日本"},
      {"GB18030", "\xD6\xD0 \x94\x39\xFC\x36", u"中 😀"},
      {"ISO-8859-1", "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeSet);
    EXPECT_EQ(rtl::DecodeCodeSet(c.bytes, c.codeSet), c.expected);
  }
}

TEST(DecodeCodeSet, UndefinedBytesBecomeReplacementCharacters) {
  const std::vector<DecodeCase> cases = {
      {"ISO-8859-7", "a\xD2" "b\xE1\xAE\xFF", u"a\uFFFDbα\uFFFD\uFFFD"},
      {"CP1252", "x\x81y", u"x\uFFFDy"},
      {"EUC-JP", "\xC6\xFC\xC6", u"日\uFFFD"},         // cut off at the end
      {"EUC-JP", "\xC6\xFC\xFF" "a", u"日\uFFFDa"},  // invalid in the middle
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(rtl::DecodeCodeSet(c.bytes, c.codeSet), c.expected);
  }
}

TEST(DecodeCodeSet, LongTextAndUnknownSets) {
  // More output than one conversion round holds.
  EXPECT_EQ(rtl::DecodeCodeSet(std::string(20000, '\xE9') + "\xD2", "ISO-8859-7"), String(20000, u'ι') + u"\uFFFD");
  // A set the C library cannot convert: the text is most likely UTF-8 anyway.
  EXPECT_EQ(rtl::DecodeCodeSet("gr\xC3\xBC\xC3\x9F" "e", "NO-SUCH-SET"), u"grüße");
}

TEST(DecodeLocale, UnconfiguredLocaleReadsUtf8) {
  // The tests run without setlocale(LC_CTYPE, ""), i.e. in the "C" locale.
  EXPECT_EQ(rtl::DecodeLocale("gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), u"grüße €");
  EXPECT_EQ(rtl::DecodeLocale("a\xC3\x28" "b\x80"), u"a\uFFFD(b\uFFFD");
  EXPECT_EQ(rtl::DecodeLocale(""), u"");
}

// Looks for an installed locale with an 8-bit character set.
std::string EightBitLocale() {
  const std::string saved = setlocale(LC_CTYPE, nullptr);
  std::string found;
  for (const char* name : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "fr_FR.ISO-8859-15", "de_DE@euro",
                           "en_US", "de_DE", "ru_RU.KOI8-R"}) {
    if (setlocale(LC_CTYPE, name) == nullptr) continue;
    const std::string codeSet = nl_langinfo(CODESET);
    if (codeSet.rfind("ISO-8859-", 0) == 0 || codeSet == "KOI8-R") {
      found = name;
      break;
    }
  }
  setlocale(LC_CTYPE, saved.c_str());
  return found;
}

TEST(DecodeLocaleDeathTest, EightBitLocale) {
  const std::string locale = EightBitLocale();
  if (locale.empty()) GTEST_SKIP() << "no locale with an 8-bit character set installed";
  // The character set is taken once per process, so ask a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setlocale(LC_CTYPE, locale.c_str());
        const String expected = rtl::DecodeCodeSet("\xE9\xE4", nl_langinfo(CODESET));
        const bool ok = expected.size() == 2 && expected.find(u'\uFFFD') == String::npos &&
                        rtl::DecodeLocale("\xE9\xE4") == expected;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

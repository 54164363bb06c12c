#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CodePage.h"
#include "CodeSetDecoder.h"
#include "TempFolder.h"

namespace {

struct DecodeCase {
  const char* codeSet;
  std::string bytes;
  String expected;
};

TEST(DecodeCodeSet, Utf8AndPlainAsciiGoThroughUtf8) {
  // Through iconv from ASCII the umlauts would be refused byte by byte.
  const std::string bytes =
      "gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80 \xFF!";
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
      {"ISO-8859-7",
       "a\xD2"
       "b\xE1\xAE\xFF",
       u"a\uFFFDbα\uFFFD\uFFFD"},
      {"CP1252", "x\x81y", u"x\uFFFDy"},
      {"EUC-JP", "\xC6\xFC\xC6", u"日\uFFFD"},  // cut off at the end
      {"EUC-JP",
       "\xC6\xFC\xFF"
       "a",
       u"日\uFFFDa"},  // invalid in the middle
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
  EXPECT_EQ(rtl::DecodeCodeSet("gr\xC3\xBC\xC3\x9F"
                               "e",
                               "NO-SUCH-SET"),
            u"grüße");
}

TEST(DecodeLocale, UnconfiguredLocaleReadsUtf8) {
  // The tests run without setlocale(LC_CTYPE, ""), i.e. in the "C" locale.
  EXPECT_EQ(rtl::DecodeLocale("gr\xC3\xBC\xC3\x9F"
                              "e \xE2\x82\xAC"),
            u"grüße €");
  EXPECT_EQ(rtl::DecodeLocale("a\xC3\x28"
                              "b\x80"),
            u"a\uFFFD(b\uFFFD");
  EXPECT_EQ(rtl::DecodeLocale(""), u"");
}

// Builds the locale with localedef into folder (to be named in LOCPATH), so
// the test does not depend on the locales the machine has generated. Returns
// why it could not, or empty text.
std::string BuildLocale(const TempFolder& folder, const std::string& source, const std::string& codeSet) {
  const std::string name = source + "." + codeSet;
  // -c writes the locale even when the definition draws warnings.
  const std::string command = "localedef -c -i " + source + " -f " + codeSet + " '" + (folder / name) + "' >" +
                              (folder / "localedef.log") + " 2>&1";
  const int status = std::system(command.c_str());
  if (std::filesystem::exists(folder / (name + "/LC_CTYPE"))) return {};
  return "localedef (libc-bin, with the definitions of the locales package) could not build " + name + " (status " +
         std::to_string(status) + "): " + ReadBytes(folder / "localedef.log");
}

struct LocaleCase {
  const char* source;
  const char* codeSet;
  std::string bytes;
  String expected;
};

// The file's bytes are read in the character set of the user's locale, which
// the program takes once per process: each locale is tried in a fresh one.
TEST(DecodeLocaleDeathTest, EightBitLocales) {
  const LocaleCase cases[] = {
      {"de_DE", "ISO-8859-1",
       "gr\xFC\xDF"
       "e \xE9\xE4",
       u"grüße éä"},
      {"ru_RU", "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4 \xC1", u"Привет а"},
  };
  TempFolder folder;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.codeSet);
    const std::string failure = BuildLocale(folder, c.source, c.codeSet);
    if (!failure.empty()) GTEST_SKIP() << failure;
    const std::string locale = std::string(c.source) + "." + c.codeSet;
    EXPECT_EXIT(
        {
          setenv("LOCPATH", folder.Path().c_str(), 1);
          const bool ok = setlocale(LC_CTYPE, locale.c_str()) != nullptr &&
                          nl_langinfo(CODESET) == std::string(c.codeSet) && rtl::DecodeLocale(c.bytes) == c.expected;
          std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace

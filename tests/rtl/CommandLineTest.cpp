#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

// The arguments are process-wide; each test sets its own.
class CommandLineTest : public testing::Test {
 protected:
  void TearDown() override { rtl::SetCommandLine({}); }
};

TEST_F(CommandLineTest, CountsArgumentsAfterTheProgram) {
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{}, 0}, {{"/opt/app"}, 0}, {{"/opt/app", ""}, 1}, {{"/opt/app", "a", "b c"}, 2}};
  for (const auto& [arguments, count] : cases) {
    SCOPED_TRACE(arguments.size());
    rtl::SetCommandLine(arguments);
    EXPECT_EQ(rtl::ParamCount(), count);
  }
}

// A parameter names a file or a folder as the system holds it: whatever its
// bytes, ToUtf8 gives them back, and only valid UTF-8 reads as well formed.
TEST_F(CommandLineTest, ParamStrKeepsEveryByteAndIsEmptyOutOfRange) {
  struct Row {
    const char* name;
    std::string bytes;
    String text;
    bool wellFormed;
  };
  const std::vector<Row> rows = {
      {"program in a folder of Latin-1 bytes", "/opt/b\xE9n/tunavel downloader", u"/opt/b\xDCE9n/tunavel downloader",
       false},
      {"address", "https://example.com/a b.zip", u"https://example.com/a b.zip", true},
      {"UTF-8",
       "gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       u"grüße 😀", true},
      {"stray and cut-off bytes", "a\xFF\xC3", u"a\xDCFF\xDCC3", false},
      {"sequence cut short before ASCII", "\xE2\x82x", u"\xDCE2\xDC82x", false},
      {"overlong form", "\xC0\xAF", u"\xDCC0\xDCAF", false},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", false},
      {"pair then a stray byte", "\xF0\x9F\x98\x80\x80", u"\xD83D\xDE00\xDC80", false},
      {"empty", "", u"", true},
  };
  std::vector<const char*> argv;
  for (const Row& row : rows) argv.push_back(row.bytes.c_str());
  argv.push_back(nullptr);
  rtl::SetCommandLine(static_cast<int>(rows.size()), argv.data());
  ASSERT_EQ(rtl::ParamCount(), static_cast<int>(rows.size()) - 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const String text = rtl::ParamStr(static_cast<int>(i));
    EXPECT_EQ(text, rows[i].text);
    EXPECT_EQ(rtl::ToUtf8(text), rows[i].bytes);
    EXPECT_EQ(rtl::IsWellFormed(text), rows[i].wellFormed);
  }
  for (int outside : {static_cast<int>(rows.size()), 1000, -1, -1000}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(rtl::ParamStr(outside), u"");
  }
}

// Only the lone surrogates that stand for a byte become that byte; every
// other one is no character and becomes U+FFFD, as does a reversed pair.
TEST(TextToUtf8, LoneSurrogatesAndWellFormedness) {
  struct Row {
    String text;
    std::string utf8;
    bool wellFormed;
  };
  const std::vector<Row> rows = {
      {u"\xDC80", "\x80", false},
      {u"\xDCFF", "\xFF", false},
      {u"\xDC7F", "\xEF\xBF\xBD", false},
      {u"\xDD00", "\xEF\xBF\xBD", false},
      {u"a\xD800", "a\xEF\xBF\xBD", false},
      {u"\xD800x", "\xEF\xBF\xBDx", false},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
      {u"\xD83D\xDC80", "\xF0\x9F\x92\x80", true},
      {u"\xFFFD", "\xEF\xBF\xBD", true},
      {u"", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    EXPECT_EQ(rtl::ToUtf8(row.text), row.utf8);
    EXPECT_EQ(rtl::IsWellFormed(row.text), row.wellFormed);
  }
  // Text that is only shown keeps its replacement character.
  EXPECT_EQ(rtl::FromUtf8("a\xFF\xE2\x82"), u"a\uFFFD\uFFFD");
}

TEST_F(CommandLineTest, NoArgumentsAtAll) {
  rtl::SetCommandLine(0, nullptr);
  EXPECT_EQ(rtl::ParamCount(), 0);
  EXPECT_EQ(rtl::ParamStr(0), u"");
  EXPECT_EQ(rtl::ParamStr(1), u"");
}

}  // namespace

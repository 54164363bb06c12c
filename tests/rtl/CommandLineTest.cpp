#include <gtest/gtest.h>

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

TEST_F(CommandLineTest, ParamStrDecodesAndIsEmptyOutOfRange) {
  const char* argv[] = {"./bin/tunavel downloader",
                        "https://example.com/a b.zip",
                        "gr\xC3\xBC\xC3\x9F"
                        "e",
                        "a\xFF\xC3",
                        "",
                        nullptr};
  rtl::SetCommandLine(5, argv);
  EXPECT_EQ(rtl::ParamCount(), 4);
  EXPECT_EQ(rtl::ParamStr(0), u"./bin/tunavel downloader");
  EXPECT_EQ(rtl::ParamStr(1), u"https://example.com/a b.zip");
  EXPECT_EQ(rtl::ParamStr(2), u"grüße");
  EXPECT_EQ(rtl::ParamStr(3), u"a\uFFFD\uFFFD");
  EXPECT_EQ(rtl::ParamStr(4), u"");
  for (int outside : {5, 6, 1000, -1, -1000}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(rtl::ParamStr(outside), u"");
  }
}

TEST_F(CommandLineTest, NoArgumentsAtAll) {
  rtl::SetCommandLine(0, nullptr);
  EXPECT_EQ(rtl::ParamCount(), 0);
  EXPECT_EQ(rtl::ParamStr(0), u"");
  EXPECT_EQ(rtl::ParamStr(1), u"");
}

}  // namespace

/*
 * Checks that an environment variable reads the same three ways: as decoded text, as raw bytes,
 * and as an entry in the block handed to started programs. It covers a variable that is unset,
 * empty, valid UTF-8 and not decodable, and each case sets or unsets the one variable through its
 * own env object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Environment.h"
#include "ScopedEnvironment.h"

namespace {

TEST(Environment, ReadsTheVariableAsDecodedTextOrAsItsBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    bool defined;
    String text;
  };
  const std::vector<Case> cases = {
      {"not defined", std::nullopt, false, u""},
      {"empty", "", true, u""},
      {"UTF-8",
       "/home/gr\xC3\xBC\xC3\x9F"
       "e \xF0\x9F\x98\x80",
       true, u"/home/grüße 😀"},
      // The bytes stay whole for joining; the text shows what could not be decoded.
      {"invalid byte", "/home/a\xFF", true, u"/home/a\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment env;
    if (c.bytes) {
      env.Set("TUNAVEL_ENVIRONMENT_TEST", *c.bytes);
    } else {
      env.Unset("TUNAVEL_ENVIRONMENT_TEST");
    }
    // The text starts as "untouched" so an unset variable can be shown to leave the out parameter
    // as it was.
    String text = u"untouched";
    EXPECT_EQ(rtl::GetEnvironmentVariable("TUNAVEL_ENVIRONMENT_TEST", text), c.defined);
    EXPECT_EQ(text, c.defined ? c.text : u"untouched");
    // An unset variable yields nullopt here, not an empty string, so "not defined" and "empty"
    // stay apart.
    EXPECT_EQ(rtl::EnvironmentBytes("TUNAVEL_ENVIRONMENT_TEST"), c.bytes);

    // A started program sees the same.
    std::optional<std::string> inherited;
    for (char* const* entry = rtl::EnvironmentBlock(); *entry != nullptr; ++entry) {
      // 25 is the length of "TUNAVEL_ENVIRONMENT_TEST=", name and equals sign, so the value starts
      // right after it.
      if (std::strncmp(*entry, "TUNAVEL_ENVIRONMENT_TEST=", 25) == 0) inherited = *entry + 25;
    }
    EXPECT_EQ(inherited, c.bytes);
  }
}

}  // namespace

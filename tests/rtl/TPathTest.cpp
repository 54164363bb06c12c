/*
 * Tests TPath's Combine, GetTempPath and GetDownloadsPath through case tables, with each case
 * named in SCOPED_TRACE. Combine is checked as a literal join with no normalisation, plus its
 * refusal of control characters. GetTempPath cases set or unset TMP, TMPDIR and TEMP through a
 * ScopedEnvironment that restores them after each case. The GetDownloadsPath fixture points HOME
 * at a TempFolder, clears XDG_CONFIG_HOME, and writes user-dirs.dirs files for the function to
 * read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ScopedEnvironment.h"
#include "TPath.h"
#include "TempFolder.h"

namespace {

struct CombineCase {
  String path1;
  String path2;
  String expected;
};

TEST(TPathCombine, JoinsLiterally) {
  // A "/" is added only when path1 lacks a trailing one ("/tmp//" keeps both). An absolute path2
  // replaces path1 entirely. "..", "." and "~" are never resolved, and DEL (0x7f) and
  // Windows-reserved characters pass through.
  const std::vector<CombineCase> cases = {
      {u"/tmp", u"a.zip", u"/tmp/a.zip"},
      {u"/tmp/", u"a.zip", u"/tmp/a.zip"},
      {u"/tmp//", u"a.zip", u"/tmp//a.zip"},
      {u"/tmp", u"/etc/a.zip", u"/etc/a.zip"},
      {u"/tmp/", u"/a.zip", u"/a.zip"},
      {u"/tmp", u"sub/a.zip", u"/tmp/sub/a.zip"},
      {u"/tmp", u"../a.zip", u"/tmp/../a.zip"},
      {u"/tmp", u"./a.zip", u"/tmp/./a.zip"},
      {u"/tmp", u"~/a.zip", u"/tmp/~/a.zip"},
      {u"~", u"a.zip", u"~/a.zip"},
      {u"rel", u"a.zip", u"rel/a.zip"},
      {u"/", u"a.zip", u"/a.zip"},
      {u"/tmp", u"a.zip/", u"/tmp/a.zip/"},
      {u"/tmp", u"file\u007f.zip", u"/tmp/file\u007f.zip"},
      {u"/t\u007fmp", u"a", u"/t\u007fmp/a"},
      {u"/tmp", u"a*?<>|\":\\.zip", u"/tmp/a*?<>|\":\\.zip"},
      {u"/tmp/Ünïcödé", u"файл 😀.zip", u"/tmp/Ünïcödé/файл 😀.zip"},
      {u"", u"a.zip", u"a.zip"},
      {u"/tmp", u"", u"/tmp"},
      {u"", u"", u""},
      // An empty part is passed through untouched, control characters and all.
      {u"", u"a\tb", u"a\tb"},
      {u"a\nb", u"", u"a\nb"},
      {u"", u"/a\x1f", u"/a\x1f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.path1) + " + " + rtl::ToUtf8(c.path2));
    EXPECT_EQ(TPath::Combine(c.path1, c.path2), c.expected);
  }
}

// Every case here has two non-empty parts; in JoinsLiterally a control character passed when the
// other part was empty.
TEST(TPathCombine, RefusesControlCharactersInEitherPart) {
  const std::vector<std::pair<String, String>> cases = {
      {u"/tmp\t", u"a.zip"},
      {u"/tmp", u"a\tb.zip"},
      {u"/tmp", u"a.zip\n"},
      {u"/t\nmp", u"a.zip"},
      {u"/tmp", u"a\x1f.zip"},
      {u"\x1f", u"a.zip"},
      {u"/tmp", u"\r"},
      {u"/tmp", u"\x01"},
      {String(u"/tmp\0", 5), u"a.zip"},
      {u"/tmp", String(u"a\0b", 3)},
      {u"/tmp", u"/abs\tname"},
      {u"/tmp/", u"a\x1b"},
  };
  for (const auto& [path1, path2] : cases) {
    SCOPED_TRACE(testing::PrintToString(path1) + " + " + testing::PrintToString(path2));
    try {
      TPath::Combine(path1, path2);
      ADD_FAILURE() << "no exception";
    } catch (const EArgumentException& e) {
      EXPECT_EQ(e.Message(), u"Invalid characters in path");
      EXPECT_EQ(e.ClassName(), u"EArgumentException");
    }
  }
}

struct TempCase {
  const char* name;
  // An empty optional means the variable is unset, while an empty string means set but empty.
  std::optional<std::string> tmp, tmpdir, temp;
  String expected;
  String combined;  // Combine(GetTempPath(), "a.zip")
};

TEST(TPathGetTempPath, FirstDefinedVariableWinsAsItStands) {
  // The order is TMP, then TMPDIR, then TEMP, with /tmp only when none is set. A set but empty
  // variable still wins and yields "", which Combine then drops. Values are not trimmed or checked
  // for existence. A byte that is not UTF-8 becomes 0xDC00 plus the byte, e.g. 0xff gives U+DCFF,
  // so ToUtf8 can restore it.
  const std::vector<TempCase> cases = {
      {"none defined", {}, {}, {}, u"/tmp", u"/tmp/a.zip"},
      {"TMP first", "/t1", "/t2", "/t3", u"/t1", u"/t1/a.zip"},
      {"TMPDIR before TEMP", {}, "/t2", "/t3", u"/t2", u"/t2/a.zip"},
      {"TEMP last", {}, {}, "/t3", u"/t3", u"/t3/a.zip"},
      {"trailing slash kept", {}, "/var/folders/xy/T/", {}, u"/var/folders/xy/T/", u"/var/folders/xy/T/a.zip"},
      {"empty TMP still wins", "", "/t2", "/t3", u"", u"a.zip"},
      {"empty TMPDIR still wins", {}, "", "/t3", u"", u"a.zip"},
      {"relative and missing", "not/there", {}, {}, u"not/there", u"not/there/a.zip"},
      {"blanks kept", " /t1 ", {}, {}, u" /t1 ", u" /t1 /a.zip"},
      {"UTF-8 decoded",
       "/tmp/gr\xc3\xbc\xc3\x9f"
       "e",
       {},
       {},
       u"/tmp/grüße",
       u"/tmp/grüße/a.zip"},
      {"not UTF-8, kept byte for byte", "/tmp/\xff\xc3", {}, {}, u"/tmp/\xdcff\xdcc3", u"/tmp/\xdcff\xdcc3/a.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created per iteration, so the environment is restored at the end of every case.
    ScopedEnvironment env;
    const std::pair<const char*, const std::optional<std::string>&> variables[] = {
        {"TMP", c.tmp}, {"TMPDIR", c.tmpdir}, {"TEMP", c.temp}};
    for (const auto& [name, value] : variables) {
      if (value) {
        env.Set(name, *value);
      } else {
        env.Unset(name);
      }
    }
    EXPECT_EQ(TPath::GetTempPath(), c.expected);
    EXPECT_EQ(TPath::Combine(TPath::GetTempPath(), u"a.zip"), c.combined);
    // The folder reaches the system as the variable held it.
    EXPECT_EQ(rtl::ToUtf8(TPath::GetTempPath()), c.tmp ? *c.tmp : c.tmpdir ? *c.tmpdir : c.temp ? *c.temp : "/tmp");
  }
}

class TPathGetDownloadsPath : public testing::Test {
 protected:
  void SetUp() override {
    // With HOME in the temp folder, "$HOME" in the file expands into it and the fallback is
    // home/Downloads. With XDG_CONFIG_HOME unset, the file is looked for in $HOME/.config.
    env_.Set("HOME", home_.Path());
    env_.Unset("XDG_CONFIG_HOME");
  }

  void WriteUserDirs(const std::string& folder, const std::string& text) {
    std::filesystem::create_directories(folder);
    // Binary mode keeps CR LF exactly as given in the text.
    std::ofstream(folder + "/user-dirs.dirs", std::ios::binary) << text;
  }

  String Home(const std::string& rest = "") const { return rtl::FromUtf8(home_.Path() + rest); }

  TempFolder home_;
  TempFolder config_;
  // Declared last so it is destroyed first, restoring HOME and XDG_CONFIG_HOME before the folders
  // are removed.
  ScopedEnvironment env_;
};

TEST_F(TPathGetDownloadsPath, ReadsTheUserDirsFile) {
  struct Case {
    const char* name;
    std::string text;
    String expected;
  };
  // Only the exact key XDG_DOWNLOAD_DIR counts, and its last occurrence wins while "#" lines are
  // skipped. The value must start with "$HOME/" or "/", or the result falls back to
  // $HOME/Downloads. Backslash escapes like \" and \$ lose the backslash. Spaces around the key
  // and "=" and a trailing CR are tolerated.
  const std::vector<Case> cases = {
      {"home relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", Home("/Downloads")},
      {"localised name",
       "XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9"
       "chargements\"\n",
       Home("/Téléchargements")},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", u"/srv/dl"},
      {"among others with comments",
       "# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "# XDG_DOWNLOAD_DIR=\"$HOME/commented\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       Home("/Fetched")},
      {"later line wins", "XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", Home("/b")},
      {"escaped characters", "XDG_DOWNLOAD_DIR=\"$HOME/a \\\"q\\\" \\$x\"\n", Home("/a \"q\" $x")},
      {"CR LF line end", "XDG_DOWNLOAD_DIR=\"$HOME/x\"\r\n", Home("/x")},
      {"no final line end, indented", "  XDG_DOWNLOAD_DIR = \"$HOME/y\"", Home("/y")},
      {"line missing", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", Home("/Downloads")},
      {"relative value ignored", "XDG_DOWNLOAD_DIR=\"Downloads2\"\n", Home("/Downloads")},
      {"similar key ignored", "XDG_DOWNLOAD_DIRS=\"$HOME/no\"\n", Home("/Downloads")},
      {"empty file", "", Home("/Downloads")},
      {"bytes that are not UTF-8 kept",
       "XDG_DOWNLOAD_DIR=\"$HOME/D\xe9"
       "charg\"\n",
       Home("/D") + char16_t{0xDCE9} + u"charg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so earlier cases leave nothing behind.
    WriteUserDirs(home_ / ".config", c.text);
    EXPECT_EQ(TPath::GetDownloadsPath(), c.expected);
  }
}

TEST_F(TPathGetDownloadsPath, NoFileMeansHomeDownloads) { EXPECT_EQ(TPath::GetDownloadsPath(), Home("/Downloads")); }

TEST_F(TPathGetDownloadsPath, ConfigHomeReplacesDotConfig) {
  WriteUserDirs(home_ / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/from-dot-config\"\n");
  WriteUserDirs(config_.Path(), "XDG_DOWNLOAD_DIR=\"$HOME/from-config-home\"\n");

  // An absolute XDG_CONFIG_HOME makes its user-dirs.dirs replace the one in ~/.config.
  env_.Set("XDG_CONFIG_HOME", config_.Path());
  EXPECT_EQ(TPath::GetDownloadsPath(), Home("/from-config-home"));

  // The base-directory rules ignore an empty or relative setting.
  env_.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(TPath::GetDownloadsPath(), Home("/from-dot-config"));
  env_.Set("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(TPath::GetDownloadsPath(), Home("/from-dot-config"));
}

TEST_F(TPathGetDownloadsPath, EmptyWithoutHome) {
  WriteUserDirs(config_.Path(), "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
  env_.Set("XDG_CONFIG_HOME", config_.Path());
  // Without HOME the result is empty, even though the file holds an absolute path.
  env_.Unset("HOME");
  EXPECT_EQ(TPath::GetDownloadsPath(), u"");
}

}  // namespace

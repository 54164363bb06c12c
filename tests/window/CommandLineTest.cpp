// FormCreate over command lines: what lands in the fields and whether the
// window goes into its driven start.
#include "WindowFixture.h"

namespace {

class CommandLineTest : public WindowFixture {};

// One command line and the fields FormCreate should derive from it. An empty target means the
// window is not driven.
struct CommandLineRow {
  std::vector<std::string> parameters;
  std::string url;
  std::string target;  // "$T/" stands for the temporary-files folder
  bool autoExec;
  std::string code;
  std::string platform;
};

// For example, {"u", "a.zip", "x", "autolaunch"} gives no auto-start, because only parameter 3
// counts and it must be exactly "autolaunch". Its parameter 4, "autolaunch", lands in the code
// field. Parameters after the fifth are ignored.
TEST_F(CommandLineTest, FieldsAndMode) {
  const CommandLineRow rows[] = {
      {{}, "", "", false, "", ""},
      {{"http://h/a.zip"}, "http://h/a.zip", "", false, "", ""},
      {{"http://h/a.zip", ""}, "http://h/a.zip", "", false, "", ""},
      {{"http://h/a.zip", "", "autolaunch", "C1", "mac"}, "http://h/a.zip", "", true, "C1", "mac"},
      {{"u", "a.zip"}, "u", "$T/a.zip", false, "", ""},
      {{"u", "a.zip", "autolaunch"}, "u", "$T/a.zip", true, "", ""},
      {{"u", "a.zip", "Autolaunch"}, "u", "$T/a.zip", false, "", ""},
      {{"u", "a.zip", "AUTOLAUNCH"}, "u", "$T/a.zip", false, "", ""},
      {{"u", "a.zip", "autolaunch "}, "u", "$T/a.zip", false, "", ""},
      {{"u", "a.zip", "x", "autolaunch"}, "u", "$T/a.zip", false, "autolaunch", ""},
      {{"u", "a.zip", "autolaunch", " ", "p q", "six", "seven"}, "u", "$T/a.zip", true, " ", "p q"},
      {{"", "a.zip"}, "", "$T/a.zip", false, "", ""},
      {{"u", "/abs/dir/a.zip"}, "u", "/abs/dir/a.zip", false, "", ""},
      {{"u", "sub/a.zip"}, "u", "$T/sub/a.zip", false, "", ""},
      {{"u", "../a.zip"}, "u", "$T/../a.zip", false, "", ""},
      {{"u", "~/a.zip"}, "u", "$T/~/a.zip", false, "", ""},
      {{"u", "\xC3\xA9t\xC3\xA9.zip"}, "u", "$T/\xC3\xA9t\xC3\xA9.zip", false, "", ""},
  };
  for (const CommandLineRow& row : rows) {
    std::string trace;
    // The brackets make empty and space-only parameters visible in the trace.
    for (const std::string& p : row.parameters) trace += "[" + p + "]";
    SCOPED_TRACE(trace);
    StartWindow(row.parameters);
    std::string target = row.target;
    // Expands "$T/" to the test's folder, which SetUp made TMPDIR; "$T/sub/a.zip" becomes
    // temp.Path() + "/sub/a.zip".
    if (target.rfind("$T/", 0) == 0) target = temp.Path() + "/" + target.substr(3);
    EXPECT_EQ(Utf8(Form1->InFileUrl), row.url);
    EXPECT_EQ(Utf8(Form1->OutFileName), target);
    EXPECT_EQ(Form1->AutoExec, row.autoExec);
    EXPECT_EQ(Utf8(Form1->TDWNcode), row.code);
    EXPECT_EQ(Utf8(Form1->DWPlatform), row.platform);
    const bool driven = !target.empty();
    // The driven layout is in place before the window first shows.
    for (TControl* c : {static_cast<TControl*>(Form1->ButtonDownload1), static_cast<TControl*>(Form1->ButtonDownload2),
                        static_cast<TControl*>(Form1->ButtonDownload3), static_cast<TControl*>(Form1->ButtonDownload4),
                        static_cast<TControl*>(Form1->Label2)}) {
      EXPECT_EQ(c->Visible, !driven) << Utf8(c->Name);
    }
    EXPECT_TRUE(Form1->ButtonCancel->Visible);
    // The driven start waits for Timer1's tick, and FormCreate never arms the end-actions timer.
    EXPECT_EQ(Form1->Timer1->Enabled, driven);
    EXPECT_FALSE(Form1->TimerRunExe->Enabled);
    EXPECT_EQ(Utf8(Form1->Label1->Text), "Checking Download File...");
    EXPECT_EQ(Utf8(Form1->LabelFileName->Text), "-");
    // Each row builds its own form, so the previous one goes before the next StartWindow.
    delete Form1;
    Form1 = nullptr;
  }
}

struct TempRow {
  const char* tmp;  // nullptr: not defined
  const char* tmpdir;
  const char* temp;
  std::string target;
};

TEST_F(CommandLineTest, TargetFolderFromTheEnvironment) {
  // The rows show the order. TMP wins whenever it is defined, even when it is empty, and an empty
  // TMP leaves the name relative. After it come TMPDIR, then TEMP, then /tmp, and a trailing slash
  // is not doubled.
  const TempRow rows[] = {
      {nullptr, "/var/folders/xy/T/", "/ignored", "/var/folders/xy/T/a.zip"},
      {"/data/tmp", "/ignored", nullptr, "/data/tmp/a.zip"},
      {"", "/ignored", "/ignored", "a.zip"},
      {nullptr, nullptr, "/t", "/t/a.zip"},
      {nullptr, nullptr, nullptr, "/tmp/a.zip"},
  };
  for (const TempRow& row : rows) {
    SCOPED_TRACE(row.target);
    // A nullptr removes the variable rather than setting it empty, since an empty TMP behaves
    // differently.
    const auto set = [this](const char* name, const char* value) {
      if (value != nullptr) {
        environment.Set(name, value);
      } else {
        environment.Unset(name);
      }
    };
    set("TMP", row.tmp);
    set("TMPDIR", row.tmpdir);
    set("TEMP", row.temp);
    StartWindow({"u", "a.zip"});
    EXPECT_EQ(Utf8(Form1->OutFileName), row.target);
    delete Form1;
    Form1 = nullptr;
  }
}

}  // namespace

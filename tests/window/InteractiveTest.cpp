// The interactive start: edition buttons and keys, the download-source file
// beside the program, the save dialog, and one download at a time.
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <set>

#include "DownloadFixture.h"

namespace {

using testsupport::PatternBytes;
using testsupport::ServerScript;

class InteractiveTest : public DownloadFixture {
 protected:
  void WriteSource(int edition, const std::string& bytes) {
    temp.Write("app/sourcedownload" + std::to_string(edition) + ".txt", bytes);
  }
  std::size_t SaveDialogs() const {
    std::size_t n = 0;
    for (const auto& s : dialogs->shown) n += s.kind == ScriptedDialogs::Shown::Save;
    return n;
  }
  static void Type(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, key, modifiers);
  }
};

TEST_F(InteractiveTest, KeyOneDownloadsTheFirstEditionToTheEnd) {
  server.On("/vanto%20kelba.zip", ServerScript::WithLength(200, PatternBytes(30000)));
  // An address split over lines, with a byte-order mark and CR LF, as editors save it.
  const std::string url = server.Url("/vanto kelba.zip");
  WriteSource(1, "\xEF\xBB\xBF" + url.substr(0, 10) + "\r\n" + url.substr(10) + "\r\n");
  const std::string target = temp / "chosen.zip";
  dialogs->saveAnswers.push_back(rtl::FromUtf8(target));
  StartWindow();
  Type(Form1->Widget(), Qt::Key_1);
  ASSERT_TRUE(terminated || WaitForEnd());
  ASSERT_EQ(dialogs->shown.size(), 2u);
  const TSaveDialogRequest& request = dialogs->shown[0].request;
  EXPECT_EQ(Utf8(request.Title), "Save file on disk");
  EXPECT_EQ(Utf8(request.InitialDir), downloads);
  EXPECT_EQ(Utf8(request.FileName), "tunavel.zip");
  EXPECT_TRUE(request.Filter.empty());
  EXPECT_TRUE(request.DefaultExt.empty());
  // The options as the component has them: nothing asked of the dialog beyond its defaults.
  EXPECT_EQ(request.Options, (std::set<TOpenOption>{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing}));
  EXPECT_EQ(Utf8(dialogs->shown[1].text), "File downloaded in :\r\n" + target);
  EXPECT_EQ(Utf8(Form1->sourcedownload), ProgramFolder() + "/sourcedownload1.txt");
  EXPECT_EQ(Utf8(Form1->InFileUrl), url);
  EXPECT_EQ(server.Requests().at(0).target, "/vanto%20kelba.zip");
  EXPECT_EQ(ReadBytes(target), PatternBytes(30000));
  EXPECT_EQ(AwaitOpenerCalls(), std::vector<std::vector<std::string>>{{target}});
}

TEST_F(InteractiveTest, RefusedDialogSaysSoAndStartsNothing) {
  WriteSource(2, server.Url("/b.zip"));
  StartWindow();
  Form1->ButtonDownload2->Click();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Download cancelled!"});
  EXPECT_EQ(SaveDialogs(), 1u);
  EXPECT_EQ(Utf8(Form1->InFileUrl), server.Url("/b.zip"));
  EXPECT_TRUE(Form1->OutFileName.empty());
  EXPECT_EQ(server.RequestCount(), 0u);
  EXPECT_TRUE(Form1->ButtonDownload2->Visible);
  // A second command proposes the same name again and reads the file afresh.
  WriteSource(2, "changed");
  Form1->ButtonDownload2->Click();
  EXPECT_EQ(Utf8(dialogs->shown.back().text), "Download cancelled!");
  EXPECT_EQ(Utf8(Form1->SaveDialog1->FileName), "tunavel.zip");
  EXPECT_EQ(Utf8(Form1->InFileUrl), "changed");
}

TEST_F(InteractiveTest, MissingSourceFileIsReportedWithoutADialog) {
  StartWindow();
  Form1->ButtonDownload4->Click();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"File not found."});
  EXPECT_EQ(dialogs->shown[0].kind, ScriptedDialogs::Shown::Error);
  EXPECT_EQ(SaveDialogs(), 0u);
  EXPECT_TRUE(Form1->ButtonDownload4->Visible);
  EXPECT_FALSE(Form1->DownloadBusy());
}

TEST_F(InteractiveTest, KeysSelectByTheTypedCharacterOnly) {
  struct Row {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::string expected;  // the box that follows, empty: nothing happens
  };
  const Row rows[] = {
      {Qt::Key_0, Qt::NoModifier, "Download Aborted"},
      {Qt::Key_1, Qt::NoModifier, "1"},
      {Qt::Key_2, Qt::NoModifier, "2"},
      {Qt::Key_3, Qt::KeypadModifier, "3"},
      {Qt::Key_4, Qt::ShiftModifier, "4"},
      {Qt::Key_5, Qt::NoModifier, ""},
      {Qt::Key_Slash, Qt::NoModifier, ""},
      {Qt::Key_Colon, Qt::NoModifier, ""},
      {Qt::Key_A, Qt::NoModifier, ""},
      {Qt::Key_F1, Qt::NoModifier, ""},
      {Qt::Key_Escape, Qt::NoModifier, ""},
  };
  for (int edition = 1; edition <= 4; ++edition) WriteSource(edition, std::to_string(edition));
  StartWindow();
  for (const Row& row : rows) {
    SCOPED_TRACE(QKeySequence(row.key).toString().toStdString());
    dialogs->shown.clear();
    Type(Form1->Widget(), row.key, row.modifiers);
    if (row.expected.empty()) {
      EXPECT_TRUE(dialogs->shown.empty());
    } else if (row.expected == "Download Aborted") {
      EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{row.expected});
    } else {
      // The edition's file was read, then the (refused) dialog came.
      EXPECT_EQ(Utf8(Form1->InFileUrl), row.expected);
      EXPECT_EQ(SaveDialogs(), 1u);
    }
  }
  // The null character, as a key that types nothing delivers it.
  dialogs->shown.clear();
  Form1->KeyDown(0x70, u'\0', {});
  EXPECT_TRUE(dialogs->shown.empty());

  // Characters outside ASCII that a keyboard layout types on the digit and
  // letter keys, some of them digits by Unicode's rules (fullwidth and
  // Arabic-Indic 0 to 4): only "0" to "4" themselves are commands.
  std::vector<std::pair<char16_t, Qt::Key>> typed{{u'\u0430', Qt::Key_A}, {u'\u0130', Qt::Key_I}};
  for (int digit = 0; digit <= 4; ++digit) {
    const auto key = static_cast<Qt::Key>(Qt::Key_0 + digit);
    typed.emplace_back(static_cast<char16_t>(u'\uFF10' + digit), key);
    typed.emplace_back(static_cast<char16_t>(u'\u0660' + digit), key);
  }
  for (const auto& [character, key] : typed) {
    SCOPED_TRACE(QString(QChar(character)).toStdString());
    dialogs->shown.clear();
    QTest::sendKeyEvent(QTest::Click, Form1->Widget(), key, QString(QChar(character)), Qt::NoModifier);
    EXPECT_TRUE(dialogs->shown.empty());
  }
}

// The target path goes into a label of one line's height: a path longer
// than the label shows as one line cut at a character, and the label keeps
// its place and size.
TEST_F(InteractiveTest, LongTargetPathShowsOneLineCutInTheLabelsSize) {
  StartWindow();
  TLabel* label = Form1->LabelFileName;
  const QRect place = label->Widget()->geometry();
  ASSERT_EQ(place, QRect(2, 173, 417, 17));
  const std::string shortPath = temp / "a.zip";
  std::string longPath = temp.Path();
  while (longPath.size() < 300) longPath += "/a-rather-long-folder name";
  longPath += "/tunavel.zip";
  for (const std::string& path : {shortPath, longPath}) {
    SCOPED_TRACE(path);
    label->Text = rtl::FromUtf8(path);
    // The label hands its text to the widget at most once per refresh interval.
    ASSERT_TRUE(Spin("the label's widget shows the path",
                     [&] { return qobject_cast<QLabel*>(label->Widget())->text().toStdString() == path; }));
    const std::vector<String> lines = label->ShownLines();
    ASSERT_EQ(lines.size(), 1u);
    const QString line = QString::fromStdU16String(lines[0]);
    EXPECT_LE(QFontMetricsF(label->Widget()->font()).horizontalAdvance(line), 417);
    if (path == shortPath) {
      EXPECT_EQ(line.toStdString(), path);
    } else {
      ASSERT_GT(line.size(), 10);
      EXPECT_TRUE(line.endsWith(QChar(0x2026))) << line.toStdString();
      EXPECT_TRUE(path.starts_with(line.chopped(1).toStdString())) << line.toStdString();
    }
    EXPECT_EQ(label->Widget()->geometry(), place);
  }
  // The legend still wraps onto whole lines within its own label.
  const std::vector<String> legend = Form1->Label2->ShownLines();
  EXPECT_GT(legend.size(), 1u);
  String joined;
  for (const String& line : legend) joined += line;
  EXPECT_EQ(joined.find(u'\u2026'), String::npos);
}

TEST_F(InteractiveTest, DigitReachesTheWindowWhicheverButtonHasTheFocus) {
  WriteSource(2, "two");
  StartWindow();
  for (TButton* focused : {Form1->ButtonDownload3, Form1->ButtonCancel}) {
    SCOPED_TRACE(Utf8(focused->Name));
    Form1->InFileUrl.clear();
    Type(focused->Widget(), Qt::Key_2);
    EXPECT_EQ(Utf8(Form1->InFileUrl), "two");
  }
}

TEST_F(InteractiveTest, EarlierCancelDoesNotBreakTheNextDownload) {
  server.On("/a.zip", ServerScript::WithLength(200, PatternBytes(20000)));
  WriteSource(3, server.Url("/a.zip"));
  const std::string target = temp / "a.zip";
  dialogs->saveAnswers.push_back(rtl::FromUtf8(target));
  StartWindow();
  Type(Form1->Widget(), Qt::Key_0);
  EXPECT_TRUE(Form1->STOP_DOWNLOAD);
  Type(Form1->Widget(), Qt::Key_3);
  ASSERT_TRUE(terminated || WaitForEnd());
  EXPECT_EQ(ReadBytes(target), PatternBytes(20000));
  EXPECT_EQ(AwaitOpenerCalls().size(), 1u);
  // The cancel cleared "autolaunch" for good, so the success box shows.
  EXPECT_EQ(dialogs->Texts().back(), "File downloaded in :\r\n" + target);
}

TEST_F(InteractiveTest, AnEditionCommandWhileBusyDoesNothing) {
  WriteSource(2, server.Url("/other.zip"));
  // While the driven start is pending.
  server.On("/a.zip", ServerScript()
                          .Head(200, {{"Content-Length", "60000"}})
                          .Trickle(PatternBytes(60000), 6000, std::chrono::milliseconds(100)));
  const std::string target = StartDriven("/a.zip", "a.zip", {"autolaunch"});
  Type(Form1->Widget(), Qt::Key_2);
  EXPECT_EQ(SaveDialogs(), 0u);
  // While the transfer runs: the key arrives through the window's event pump.
  bool typed = false;
  auto work = Form1->IdHTTP1->OnWork;
  Form1->IdHTTP1->OnWork = [&typed, work](TObject* s, TWorkMode m, std::int64_t n) {
    if (!typed) {
      typed = true;
      QTimer::singleShot(0, [] { QTest::keyClick(Form1->Widget(), Qt::Key_2); });
    }
    work(s, m, n);
  };
  ASSERT_TRUE(Spin("the end actions are armed", []() -> bool { return Form1->TimerRunExe->Enabled; }));
  EXPECT_TRUE(typed);
  // While the end actions are pending.
  Type(Form1->Widget(), Qt::Key_2);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(SaveDialogs(), 0u);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(ReadBytes(target), PatternBytes(60000));
  EXPECT_EQ(AwaitOpenerCalls().size(), 1u);
}

}  // namespace

// The GUI layer's own promises: the default error report, the guard around
// handlers, and timer ticks that wait for an open box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QProgressBar>
#include <chrono>
#include <cmath>

#include "EventPump.h"
#include "QtDialogProvider.h"
#include "ScriptedDialogs.h"
#include "TApplication.h"
#include "TButton.h"
#include "TForm.h"
#include "TLabel.h"
#include "TPanel.h"
#include "TProgressBar.h"
#include "TTimer.h"

namespace {

using testsupport::SpinFor;

TEST(ErrorReport, AddsAFullStopOnlyAfterCharactersAbovePeriod) {
  const std::pair<String, String> rows[] = {
      {u"File not found", u"File not found."},
      {u"Connection Closed Gracefully.", u"Connection Closed Gracefully."},
      {u"Download cancelled!", u"Download cancelled!"},
      {u"(see above)", u"(see above)"},
      {u"a, b,", u"a, b,"},
      {u"ends in a slash/", u"ends in a slash/."},
      {u"I/O error 13", u"I/O error 13."},
      {u"\u00e9t\u00e9", u"\u00e9t\u00e9."},
      {u"", u""},
  };
  for (const auto& [message, shown] : rows) {
    SCOPED_TRACE(rtl::ToUtf8(message));
    EXPECT_EQ(TApplication::ErrorReportText(message), shown);
  }
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto scripted = std::make_unique<ScriptedDialogs>();
    dialogs = scripted.get();
    Application->SetDialogProvider(std::move(scripted));
  }
  void TearDown() override { Application->SetDialogProvider(nullptr); }

  ScriptedDialogs* dialogs = nullptr;
};

TEST_F(GuiTest, GuardReportsAnyErrorAndGoesOn) {
  Application->Guard([] { throw EArgumentException(u"Invalid characters in path"); });
  Application->Guard([] { throw std::runtime_error("plain"); });
  bool ran = false;
  Application->Guard([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"Invalid characters in path.", "plain."}));
  EXPECT_EQ(dialogs->shown[0].kind, ScriptedDialogs::Shown::Error);
}

// A tick that falls due while a box is open waits for the last box, not the
// first one to close, and comes once afterwards, from the loop, however the
// box ended. The interval leaves no ordinary tick due right after the box, so
// a tick seen then is the one that waited.
TEST_F(GuiTest, TicksWaitForTheLastBoxAndComeOnceAfterwards) {
  using std::chrono::milliseconds;
  enum class End { Dismissed, AfterAnInnerBox, ByAnError };
  const std::pair<End, const char*> rows[] = {
      {End::Dismissed, "dismissed"}, {End::AfterAnInnerBox, "after an inner box"}, {End::ByAnError, "by an error"}};
  for (const auto& [end, name] : rows) {
    SCOPED_TRACE(name);
    TTimer timer(nullptr);
    timer.Interval = 100;
    std::vector<bool> tickedInsideBox;
    timer.OnTimer = [&](TObject*) { tickedInsideBox.push_back(Application->ModalGate().BoxOpen()); };
    dialogs->whileShown = [&](const String& text) {
      SpinFor(milliseconds(text == u"inner" ? 100 : 150));
      if (text == u"inner" || end == End::Dismissed) return;
      if (end == End::ByAnError) throw EArgumentException(u"box failed");
      ShowMessage(u"inner");
      SpinFor(milliseconds(100));
    };
    timer.Enabled = true;
    try {
      ShowMessage(u"outer");
    } catch (const EArgumentException&) {
    }
    EXPECT_TRUE(tickedInsideBox.empty());
    // Not from inside the code that opened the box either: only from the loop.
    Application->ProcessMessages();
    timer.Enabled = false;
    EXPECT_EQ(tickedInsideBox, std::vector<bool>{false});
  }
}

// A window that reads its global reference while it is built, and that can
// be made to fail there or in OnCreate.
class ProbeForm : public TForm {
 public:
  enum class Fail { Never, InConstructor, InOnCreate };
  static inline ProbeForm* reference = nullptr;
  static inline Fail fail = Fail::Never;
  static inline bool seenInConstructor = false;
  static inline bool seenInOnCreate = false;
  static inline int alive = 0;

  explicit ProbeForm(TComponent* owner) : TForm(owner) {
    seenInConstructor = reference == this;
    if (fail == Fail::InConstructor) throw EArgumentException(u"not built");
    OnCreate = [this](TObject*) {
      seenInOnCreate = reference == this;
      if (fail == Fail::InOnCreate) throw EArgumentException(u"not created");
    };
    ++alive;
  }
  ~ProbeForm() override { --alive; }
};

// The reference is the window from its constructor on, and empty again, with
// no window left behind, when the window fails to come into being.
TEST(CreateForm, SetsTheReferenceBeforeTheWindowIsBuiltAndClearsItOnFailure) {
  using Fail = ProbeForm::Fail;
  const std::pair<Fail, const char*> rows[] = {{Fail::Never, "built"},
                                               {Fail::InConstructor, "fails in its constructor"},
                                               {Fail::InOnCreate, "fails in OnCreate"}};
  for (const auto& [fail, name] : rows) {
    SCOPED_TRACE(name);
    ProbeForm::fail = fail;
    ProbeForm::seenInConstructor = ProbeForm::seenInOnCreate = false;
    Application->CreateForm(ProbeForm::reference);
    EXPECT_EQ(ProbeForm::reference, nullptr);  // recorded, not built
    if (fail == Fail::Never) {
      Application->CreateForms();
      ASSERT_NE(ProbeForm::reference, nullptr);
      EXPECT_EQ(Application->MainForm(), ProbeForm::reference);
      delete ProbeForm::reference;
      ProbeForm::reference = nullptr;
    } else {
      EXPECT_THROW(Application->CreateForms(), EArgumentException);
      EXPECT_EQ(ProbeForm::reference, nullptr);
    }
    EXPECT_TRUE(ProbeForm::seenInConstructor);
    EXPECT_EQ(ProbeForm::seenInOnCreate, fail != Fail::InConstructor);
    EXPECT_EQ(ProbeForm::alive, 0);
    EXPECT_EQ(Application->MainForm(), nullptr);
  }
}

// The boxes are prepared once, only after the main window has been painted
// (never in the way of its first pixels), and preparing shows nothing.
TEST(CreateForm, PreparesTheBoxesOnceAfterTheWindowIsPainted) {
  struct Counting : ScriptedDialogs {
    void Prepare() override { ++prepared; }
    int prepared = 0;
  };
  auto owned = std::make_unique<Counting>();
  Counting* dialogs = owned.get();
  Application->SetDialogProvider(std::move(owned));
  ProbeForm::fail = ProbeForm::Fail::Never;
  Application->CreateForm(ProbeForm::reference);
  Application->CreateForms();
  ProbeForm::reference->Widget()->resize(200, 100);  // an empty form has no size to paint
  EXPECT_EQ(dialogs->prepared, 0);
  SpinFor(std::chrono::milliseconds(200));
  EXPECT_EQ(dialogs->prepared, 1);
  ProbeForm::reference->Widget()->update();
  SpinFor(std::chrono::milliseconds(100));
  EXPECT_EQ(dialogs->prepared, 1);
  EXPECT_TRUE(dialogs->shown.empty());
  delete ProbeForm::reference;
  ProbeForm::reference = nullptr;
  Application->SetDialogProvider(nullptr);
}

TEST_F(GuiTest, DisabledTimerDropsATickThatWaited) {
  TTimer timer(nullptr);
  timer.Interval = 10;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  dialogs->whileShown = [&](const String&) {
    SpinFor(std::chrono::milliseconds(100));
    timer.Enabled = false;
  };
  timer.Enabled = true;
  ShowMessage(u"holding");
  SpinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(ticks, 0);
}

TEST_F(GuiTest, EnablingARunningTimerKeepsItsCountdown) {
  TTimer timer(nullptr);
  timer.Interval = 300;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    timer.Enabled = false;
  };
  timer.Enabled = true;
  for (int i = 0; i < 5; ++i) {
    SpinFor(std::chrono::milliseconds(100));
    timer.Enabled = true;  // must not push the tick further away
  }
  EXPECT_EQ(ticks, 1);
}

TEST_F(GuiTest, WaitMessagesEndsOnceItsConditionHoldsOrAtItsLimit) {
  TTimer timer(nullptr);
  timer.Interval = 20;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    timer.Enabled = false;
  };
  timer.Enabled = true;
  const auto start = std::chrono::steady_clock::now();
  // A wait that went on to its limit would keep a cancel waiting as long.
  Application->WaitMessages(std::chrono::seconds(20), [&] { return ticks > 0; });
  EXPECT_EQ(ticks, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Nothing to come: it returns at its limit all the same.
  Application->WaitMessages(std::chrono::milliseconds(20), [&] { return ticks > 1; });
  EXPECT_EQ(ticks, 1);
}

// The widget is what the user sees; the switch between busy and still must
// reach it at once, not with the next block that may never come.
TEST(ProgressBarTest, BusyAndStillReachTheWidgetAtOnce) {
  TProgressBar bar(nullptr);
  bar.Loaded();
  auto* widget = static_cast<QProgressBar*>(bar.Widget());
  bar.Value = 40.0f;
  Application->ProcessMessages();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bar.Indeterminate = true;
    EXPECT_EQ(widget->maximum(), 0);  // Qt's busy display
    bar.Indeterminate = false;
    EXPECT_EQ(widget->minimum(), 0);
    EXPECT_EQ(widget->maximum(), 10000);
    EXPECT_EQ(widget->value(), 4000);
  }
}

// Whatever the text, the label shows whole lines only, as many as its height
// holds, and cuts the last one when text is left over.
TEST(LabelTest, ShowsTheWholeLinesThatFitAndCutsTheLast) {
  TLabel label(nullptr);
  label.TextSettings.Font = {u"Arial", 12, {}};
  label.Loaded();
  const qreal lineSpacing = QFontMetricsF(label.Widget()->font()).lineSpacing();
  const int width = 120;
  const String text = u"one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  struct Row {
    double linesHigh;
    std::size_t shown;
  };
  for (const Row row : {Row{0.6, 1}, Row{1.0, 1}, Row{2.5, 2}, Row{40, 0}}) {
    SCOPED_TRACE(row.linesHigh);
    const int height = static_cast<int>(std::ceil(row.linesHigh * lineSpacing));
    label.Widget()->setGeometry(0, 0, width, height);
    label.Text = text;
    Application->ProcessMessages();
    const std::vector<String> lines = label.ShownLines();
    String joined;
    for (const String& line : lines) {
      EXPECT_LE(QFontMetricsF(label.Widget()->font()).horizontalAdvance(QString::fromStdU16String(line)), width);
      joined += line + u" ";
    }
    EXPECT_EQ(label.Widget()->size(), QSize(width, height));
    if (row.shown == 0) {
      // Room for everything: all words, nothing cut.
      EXPECT_GT(lines.size(), 2u);
      EXPECT_EQ(joined, text + u" ");
    } else {
      ASSERT_EQ(lines.size(), row.shown);
      EXPECT_EQ(lines.back().back(), u'\u2026');
      EXPECT_EQ(text.rfind(joined.substr(0, joined.size() - 2), 0), 0u);
    }
  }
}

}  // namespace

namespace {

// Measuring a widget's content means laying out its text in the font it has
// at that moment, before the form has given it its own: a font loaded for
// nothing on the way to the first paint. A control's bounds are the form's.
class MeasuredWidget : public QWidget {
 public:
  QSize sizeHint() const override {
    ++measured;
    return {80, 20};
  }
  mutable int measured = 0;
};

class MeasuredControl : public TControl {
 public:
  explicit MeasuredControl(TComponent* AOwner) : TControl(AOwner, new MeasuredWidget) {}
  const MeasuredWidget& Measured() const { return *static_cast<MeasuredWidget*>(Widget()); }
};

TEST(ControlTest, TakesItsBoundsFromTheFormWithoutBeingMeasured) {
  TPanel panel(nullptr);
  MeasuredControl control(nullptr);
  control.SetParent(&panel);
  control.Position = {5, 6};
  control.Size = {50, 16, false};
  panel.Loaded();
  EXPECT_EQ(control.Measured().measured, 0);
  EXPECT_EQ(control.Widget()->geometry(), QRect(5, 6, 50, 16));
  EXPECT_TRUE(control.Widget()->isVisibleTo(panel.Widget()));
}

TEST(SaveDialog, TheRealDialogAsksBeforeAnExistingFileIsReplaced) {
  QFileDialog dialog;
  QtDialogProvider::PrepareSave(dialog, {u"Save file on disk", u"/", u"tunavel.zip", u"", u"", {}});
  EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save file on disk"));
}

// A text colour of the control's own reaches its text; the colour the style
// already draws in leaves the control on the style's palette, which the
// style's cache of drawn button faces is keyed on.
TEST(TextColorTest, OwnColourReachesTheTextAndTheStylesColourKeepsItsPalette) {
  const std::uint32_t styleColour = QApplication::palette().color(QPalette::Active, QPalette::ButtonText).rgba();
  const std::uint32_t red = 0xFFC00000;
  ASSERT_NE(styleColour, red);
  for (const std::uint32_t colour : {styleColour, red}) {
    SCOPED_TRACE(colour == red ? "own colour" : "the style's colour");
    TPanel panel(nullptr);
    TButton button(nullptr);
    TLabel label(nullptr);
    button.SetParent(&panel);
    label.SetParent(&panel);
    button.TextSettings.FontColor = colour;
    label.TextSettings.FontColor = colour;
    panel.Loaded();
    const std::pair<QWidget*, QPalette::ColorRole> rows[] = {{button.Widget(), QPalette::ButtonText},
                                                            {label.Widget(), QPalette::WindowText}};
    for (const auto& [widget, role] : rows) {
      SCOPED_TRACE(widget->metaObject()->className());
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(widget->palette().color(group, role).rgba(), colour);
      }
      EXPECT_EQ(widget->testAttribute(Qt::WA_SetPalette), colour == red);
    }
  }
}

}  // namespace

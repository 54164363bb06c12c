// The GUI layer's own promises: the default error report, the guard around
// handlers, timer ticks that wait for an open box, and the refresh throttle
// that still shows the newest state when a box opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QProgressBar>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "EventPump.h"
#include "QtDialogProvider.h"
#include "ScriptedDialogs.h"
#include "TApplication.h"
#include "TButton.h"
#include "TForm.h"
#include "TLabel.h"
#include "TPanel.h"
#include "TProgressBar.h"
#include "TRefreshThrottle.h"
#include "TTimer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SpinUntil;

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
// box ended. Once the tick waits, the timer's interval is made far longer
// than the test, so a tick seen afterwards is the one that waited.
TEST_F(GuiTest, TicksWaitForTheLastBoxAndComeOnceAfterwards) {
  enum class End { Dismissed, AfterAnInnerBox, ByAnError };
  const std::pair<End, const char*> rows[] = {
      {End::Dismissed, "dismissed"}, {End::AfterAnInnerBox, "after an inner box"}, {End::ByAnError, "by an error"}};
  for (const auto& [end, name] : rows) {
    SCOPED_TRACE(name);
    TTimer timer(nullptr);
    timer.Interval = 20;
    std::vector<bool> tickedInsideBox;
    timer.OnTimer = [&](TObject*) { tickedInsideBox.push_back(Application->ModalGate().BoxOpen()); };
    dialogs->whileShown = [&](const String& text) {
      if (text == u"inner") return;
      ASSERT_TRUE(SpinUntil("a tick falls due while the box is open",
                            [&] { return Application->ModalGate().Holds(&timer); }));
      timer.Interval = 3600 * 1000;
      if (end == End::Dismissed) return;
      if (end == End::ByAnError) throw EArgumentException(u"box failed");
      ShowMessage(u"inner");
      // The outer box is still open: what the inner one's end set off must not come now.
      Application->ProcessMessages();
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

// Counts the paints of one widget, and runs onPaint before each.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* widget, std::function<void()> onPaint = {})
      : widget_(widget), onPaint_(std::move(onPaint)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) {
      ++count;
      if (onPaint_) onPaint_();
    }
    return false;
  }
  int count = 0;

 private:
  QWidget* widget_;
  std::function<void()> onPaint_;
};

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
  QWidget* window = ProbeForm::reference->Widget();
  window->resize(200, 100);  // an empty form has no size to paint
  PaintCount paints(window);
  EXPECT_EQ(dialogs->prepared, 0);
  EXPECT_TRUE(SpinUntil("the boxes are prepared after the first paint", [&] { return dialogs->prepared > 0; }));
  EXPECT_GT(paints.count, 0);
  const int painted = paints.count;
  window->update();
  EXPECT_TRUE(SpinUntil("the window is painted again", [&] { return paints.count > painted; }));
  // What a paint sets off is queued: let it come.
  Application->ProcessMessages();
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
    ASSERT_TRUE(SpinUntil("a tick falls due while the box is open",
                          [&] { return Application->ModalGate().Holds(&timer); }));
    timer.Enabled = false;
    EXPECT_FALSE(Application->ModalGate().Holds(&timer));
  };
  timer.Enabled = true;
  ShowMessage(u"holding");
  // Whatever the box's end set off comes with the next pass of the loop.
  Application->ProcessMessages();
  EXPECT_EQ(ticks, 0);
}

// Enabled = true on a running timer must not start its countdown afresh: a
// timer switched on again and again, faster than its interval, still ticks.
TEST_F(GuiTest, EnablingARunningTimerKeepsItsCountdown) {
  TTimer timer(nullptr);
  timer.Interval = 100;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    timer.Enabled = false;
  };
  timer.Enabled = true;
  EXPECT_TRUE(SpinUntil("the tick comes while the timer is switched on every few milliseconds", [&] {
    if (ticks > 0) return true;
    timer.Enabled = true;
    return false;
  }));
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
  // A wait that went on to its limit would keep a cancel waiting as long:
  // returning before the limit is the behaviour, not a speed.
  Application->WaitMessages(std::chrono::seconds(20), [&] { return ticks > 0; });
  EXPECT_EQ(ticks, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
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

// The throttle on its own, on a clock of the test's: the first change after
// a quiet spell goes through at once; changes that keep coming go through
// once per interval, each push the newest state; and the last one is never
// lost. The pushes after the first come from the throttle's own timer.
TEST(RefreshThrottle, PushesAtOnceAfterAQuietSpellThenTheNewestOncePerInterval) {
  auto now = std::chrono::steady_clock::time_point() + 1h;
  int state = 0;
  std::vector<int> pushed;
  TRefreshThrottle throttle([&] { pushed.push_back(state); }, nullptr, 20ms, [&] { return now; });

  state = 1;
  throttle.Changed();
  EXPECT_EQ(pushed, std::vector<int>{1});

  // Within the interval: held back, and the newest goes through at its end.
  now += 5ms;
  state = 2;
  throttle.Changed();
  state = 3;
  throttle.Changed();
  EXPECT_EQ(pushed, std::vector<int>{1});
  EXPECT_TRUE(throttle.Pending());
  now += 15ms;
  ASSERT_TRUE(SpinUntil("the change held back goes through", [&] { return pushed.size() == 2; }));
  EXPECT_EQ(pushed, (std::vector<int>{1, 3}));
  EXPECT_FALSE(throttle.Pending());

  // Changes that never pause, faster than the interval: a throttle that put
  // its push off with every change would never push.
  ASSERT_TRUE(SpinUntil("three more pushes while the changes keep coming", [&] {
    ++state;
    throttle.Changed();
    return pushed.size() >= 5;
  }));
  EXPECT_LT(pushed.size(), static_cast<std::size_t>(state - 1)) << "not gathered";
  for (std::size_t i = 1; i < pushed.size(); ++i) EXPECT_GT(pushed[i], pushed[i - 1]);
  // The last change goes through too, with no further one to carry it.
  ASSERT_TRUE(SpinUntil("the last change goes through", [&] { return pushed.back() == state; }));
  EXPECT_FALSE(throttle.Pending());

  // After a quiet spell, at once again.
  now += 1s;
  state = 100;
  throttle.Changed();
  EXPECT_EQ(pushed.back(), 100);
  EXPECT_FALSE(throttle.Pending());
}

// What the window shows when a box opens, or when a timer's handler runs, is
// its newest state, though the throttle's timer has had no chance to hand it
// over: the change comes right before, with no event handled in between.
// The label and the bar are the window's own controls, painted on screen; a
// throttle with an hour's interval shows the same without relying on how
// fast the test runs.
TEST_F(GuiTest, ABoxOrATimersHandlerFindsTheNewestStateOnScreen) {
  TLabel label(nullptr);
  label.Loaded();
  TProgressBar bar(nullptr);
  bar.Loaded();
  auto* labelWidget = qobject_cast<QLabel*>(label.Widget());
  auto* barWidget = static_cast<QProgressBar*>(bar.Widget());
  QString painted;  // the label's text at its last paint
  PaintCount labelPaints(labelWidget, [&] { painted = labelWidget->text(); });
  labelWidget->setGeometry(0, 0, 300, 30);
  labelWidget->show();
  bar.Widget()->show();
  ASSERT_TRUE(SpinUntil("the label is on screen", [&] { return labelPaints.count > 0; }));

  int slowState = 0;
  int slowShown = 0;
  TRefreshThrottle slow([&] { slowShown = slowState; }, nullptr, 1h);

  enum class Opens { Box, TimersHandler };
  for (Opens opens : {Opens::Box, Opens::TimersHandler}) {
    SCOPED_TRACE(opens == Opens::Box ? "a box opens" : "a timer's handler runs");
    // The first change of a pair goes through at once, the second waits for
    // the interval; a machine that stalls between them gets another pair.
    int round = 0;
    do {
      ++round;
      label.Text = u"first " + rtl::IntToStr(round);
      label.Text = u"newest " + rtl::IntToStr(round);
      bar.Value = 10.0f + static_cast<float>(round);
      bar.Value = 60.0f + static_cast<float>(round);
    } while ((labelWidget->text() == QString::fromStdU16String(label.Text) ||
              barWidget->value() == static_cast<int>(bar.Value * 100)) &&
             round < 100);
    ASSERT_NE(labelWidget->text(), QString::fromStdU16String(label.Text)) << "no change was held back";
    ++slowState;
    slow.Changed();
    ++slowState;
    slow.Changed();
    ASSERT_TRUE(slow.Pending());

    struct Seen {
      std::string text, painted;
      int bar = -1, slow = -1;
    };
    std::optional<Seen> seen;
    const auto look = [&] {
      seen = Seen{labelWidget->text().toStdString(), painted.toStdString(), barWidget->value(), slowShown};
    };
    TTimer timer(nullptr);
    if (opens == Opens::Box) {
      dialogs->whileShown = [&](const String&) { look(); };
      ShowMessage(u"box");
    } else {
      timer.Interval = 0;
      timer.OnTimer = [&](TObject*) {
        timer.Enabled = false;
        look();
      };
      timer.Enabled = true;
      ASSERT_TRUE(SpinUntil("the timer's handler runs", [&] { return seen.has_value(); }));
    }
    ASSERT_TRUE(seen.has_value());
    const std::string newest = rtl::ToUtf8(String(label.Text));
    EXPECT_EQ(seen->text, newest);
    EXPECT_EQ(seen->painted, newest) << "handed over but not painted";
    EXPECT_EQ(seen->bar, static_cast<int>(bar.Value * 100));
    EXPECT_EQ(seen->slow, slowState);
    EXPECT_FALSE(slow.Pending());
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

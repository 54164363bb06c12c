// The window as its form description builds it, read back from the real
// component tree and widgets.
#include <QApplication>
#include <QFontInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "TApplication.h"
#include "WindowFixture.h"

namespace {

class FormDescriptionTest : public WindowFixture {};

const char kLegend[] =
    "PRESS A KEY :           [1]=Tunavel_Vanto_Kelba       [2]=Tunavel_Vanto            "
    "[3]=Tunavel_Torin_TorinKelba           [4]=Tunavel_Mirsa_Dunelo             [0]=Cancel";

// Components() is compared as an ordered list, so a description that creates the same components
// in another order fails. The list covers the non-visual ones too: the dialog, both timers and
// IdHTTP1.
TEST_F(FormDescriptionTest, CreatesTheComponentsInOrder) {
  StartWindow();
  // Each pair is the component's Name and the string from ClassName(), so classes are checked by
  // the names they report, not by a cast.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"SaveDialog1", "TSaveDialog"}, {"Timer1", "TTimer"},
      {"TimerRunExe", "TTimer"},      {"Panel1", "TPanel"},
      {"ButtonDownload1", "TButton"}, {"ButtonDownload2", "TButton"},
      {"ButtonDownload3", "TButton"}, {"ButtonDownload4", "TButton"},
      {"ButtonCancel", "TButton"},    {"ProgressBar1", "TProgressBar"},
      {"Label1", "TLabel"},           {"LabelFileName", "TLabel"},
      {"Label2", "TLabel"},           {"IdHTTP1", "TIdHTTP"}};
  std::vector<std::pair<std::string, std::string>> actual;
  for (TComponent* c : Form1->Components()) actual.emplace_back(Utf8(c->Name), Utf8(c->ClassName()));
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(Utf8(Form1->Name), "Form1");
  EXPECT_EQ(Utf8(Form1->ClassName()), "TForm1");
  // Panel1 is the only child of the window, and holds the nine controls in order.
  ASSERT_EQ(Form1->Controls().size(), 1u);
  // This compares pointers: the single child must be the Panel1 member itself, not merely a
  // control with that name.
  EXPECT_EQ(Form1->Controls()[0], Form1->Panel1);
  std::vector<std::string> children;
  // Panel1's controls come in creation order, not tab order. The tab orders in the rows below run
  // 5, 3, 2, 1, 8, -1, 0, 4, 7 for this same sequence.
  for (TControl* c : Form1->Panel1->Controls()) children.push_back(Utf8(c->Name));
  EXPECT_EQ(children,
            (std::vector<std::string>{"ButtonDownload1", "ButtonDownload2", "ButtonDownload3", "ButtonDownload4",
                                      "ButtonCancel", "ProgressBar1", "Label1", "LabelFileName", "Label2"}));
}

TEST_F(FormDescriptionTest, WindowSettings) {
  StartWindow();
  // The caption is checked twice: once on the stored property and once on the Qt title. A caption
  // that is stored but never passed to the widget fails the second check.
  EXPECT_EQ(Utf8(Form1->Caption), "Tunavel-Update Downloader");
  EXPECT_EQ(Form1->Widget()->windowTitle().toStdString(), "Tunavel-Update Downloader");
  // This 455 x 306 area is the one every ControlRow coordinate refers to; Panel1 fills it exactly.
  EXPECT_EQ(Form1->Widget()->size(), QSize(455, 306));
  EXPECT_TRUE(Form1->Widget()->isVisible());
  EXPECT_EQ(Form1->BorderStyle, TFmxFormBorderStyle::Sizeable);
  // These border icons are checked again below against the Qt window flags the widget actually
  // received.
  EXPECT_EQ(Form1->BorderIcons,
            (std::set<TBorderIcon>{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize}));
  EXPECT_EQ(Form1->FormStored.Position, TFormPosition::DefaultPosOnly);
  EXPECT_FALSE(Form1->FormStored.BorderStyling);
  const Qt::WindowFlags flags = Form1->Widget()->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  // Handlers are checked by the name they are bound under, so the test proves the binding without
  // calling FormCreate or FormKeyDown.
  EXPECT_EQ(Utf8(Form1->OnCreate.HandlerName()), "FormCreate");
  EXPECT_EQ(Utf8(Form1->OnKeyDown.HandlerName()), "FormKeyDown");
}

// Holds one expected row per visual control, including the sentinel values documented on its
// fields.
struct ControlRow {
  const char* name;
  // Exact float equality is used, so these must be values the layout reproduces exactly.
  float x, y, width, height;  // as laid out in a 455 x 306 client area
  TAlignLayout align;
  const char* text;    // nullptr: the control has no text
  const char* family;  // "" : the platform's default family
  float size;          // 0: the platform's default size
  bool bold;
  int tabOrder;
  // Only buttons use this field; the label rows hold nullptr and the field is never read for them.
  const char* onClick;
};

// Finds a component by Name and casts it to TControl without any type check, so only names of
// visual controls are passed here.
TControl* Control(const char* name) { return static_cast<TControl*>(Form1->FindComponent(rtl::FromUtf8(name))); }

TEST_F(FormDescriptionTest, EveryControlAsDescribed) {
  StartWindow();
  // Aligned rows follow from the 455 x 306 area. Panel1 (Client) fills it, ProgressBar1 (Top)
  // spans the width at height 8, and Label2 (Bottom) has height 114, so its top is 306 - 114 =
  // 192.
  const ControlRow rows[] = {
      {"Panel1", 0, 0, 455, 306, TAlignLayout::Client, nullptr, nullptr, 0, false, 12, nullptr},
      {"ButtonDownload1", 1, 9, 264, 33, TAlignLayout::None, "Download TUNAVEL VANTO KELBA", "", 11, true, 5,
       "ButtonDownload1Click"},
      {"ButtonDownload2", 1, 45, 264, 33, TAlignLayout::None, "Download TUNAVEL VANTO", "Arial", 11, true, 3,
       "ButtonDownload2Click"},
      {"ButtonDownload3", 1, 81, 264, 33, TAlignLayout::None, "Download TUNAVEL TORIN / TORIN KELBA", "Arial", 11, true,
       2, "ButtonDownload3Click"},
      {"ButtonDownload4", 1, 117, 264, 33, TAlignLayout::None, "Download TUNAVEL MIRSA", "Arial", 11, true, 1,
       "ButtonDownload4Click"},
      {"ButtonCancel", 269, 9, 172, 33, TAlignLayout::None, "Cancel Download", "Arial", 11, true, 8,
       "ButtonCancelClick"},
      {"ProgressBar1", 0, 0, 455, 8, TAlignLayout::Top, nullptr, nullptr, 0, false, -1, nullptr},
      {"Label1", 1, 150, 416, 25, TAlignLayout::None, "Checking Download File...", "Arial", 13, false, 0, nullptr},
      {"LabelFileName", 2, 173, 417, 17, TAlignLayout::None, "-", "Arial", 0, false, 4, nullptr},
      {"Label2", 0, 192, 455, 114, TAlignLayout::Bottom, kLegend, "Arial", 8, true, 7, nullptr},
  };
  for (const ControlRow& row : rows) {
    // Tags every failure in this iteration with the control's name.
    SCOPED_TRACE(row.name);
    TControl* control = Control(row.name);
    // An ASSERT inside the loop returns from the whole test, so one missing control skips every
    // row after it.
    ASSERT_NE(control, nullptr);
    const TControl::TRectF r = control->BoundsRect();
    EXPECT_EQ(r.Left, row.x);
    EXPECT_EQ(r.Top, row.y);
    EXPECT_EQ(r.Width, row.width);
    EXPECT_EQ(r.Height, row.height);
    EXPECT_EQ(control->Align, row.align);
    EXPECT_EQ(control->ControlStored.ControlType, TControlType::Platform);
    EXPECT_FALSE(control->Size.PlatformDefault);
    EXPECT_TRUE(control->Visible);
    EXPECT_TRUE(control->Enabled);
    EXPECT_EQ(control->TabOrder, row.tabOrder);
    // Panel1 and ProgressBar1 have no text, so only the checks above apply to them. Everything
    // below runs only for buttons and labels.
    if (row.text == nullptr) continue;
    const TTextSettings* settings = nullptr;
    QFont font;
    if (auto* button = dynamic_cast<TButton*>(control)) {
      EXPECT_EQ(Utf8(button->Text), row.text);
      EXPECT_TRUE(button->ButtonStored.StyledSettings.empty());
      EXPECT_EQ(Utf8(button->OnClick.HandlerName()), row.onClick);
      // Buttons centre their text and do not wrap. Labels instead use leading alignment, wrapping
      // and character trimming.
      EXPECT_EQ(button->TextSettings.HorzAlign, TTextAlign::Center);
      EXPECT_FALSE(button->TextSettings.WordWrap);
      EXPECT_FALSE(button->Default);
      EXPECT_FALSE(button->ButtonStored.Cancel);
      EXPECT_FALSE(button->StaysPressed);
      settings = &button->TextSettings;
    } else {
      auto* label = dynamic_cast<TLabel*>(control);
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(Utf8(label->Text), row.text);
      EXPECT_TRUE(label->LabelStored.StyledSettings.empty());
      EXPECT_EQ(label->TextSettings.HorzAlign, TTextAlign::Leading);
      EXPECT_TRUE(label->TextSettings.WordWrap);
      EXPECT_EQ(label->TextSettings.Trimming, TTextTrimming::Character);
      settings = &label->TextSettings;
    }
    EXPECT_EQ(settings->VertAlign, TTextAlign::Center);
    EXPECT_EQ(settings->FontColor, 0xFF000000u);
    EXPECT_EQ(Utf8(settings->Font.Family), row.family);
    EXPECT_EQ(settings->Font.Size, row.size);
    // The bold flag picks the expected weight. Slant and stretch are Regular for every control.
    EXPECT_EQ(settings->Font.StyleExt.Weight, row.bold ? TFontWeight::Bold : TFontWeight::Regular);
    EXPECT_EQ(settings->Font.StyleExt.Slant, TFontSlant::Regular);
    EXPECT_EQ(settings->Font.StyleExt.Stretch, TFontStretch::Regular);
    // And what the widget really draws with.
    const QFont drawn = control->Widget()->font();
    EXPECT_EQ(drawn.bold(), row.bold);
    // A size of 0 means the platform default, so the pixel size is not compared. Otherwise the
    // stored size must equal the pixel size: for example, Label1's 13 expects pixelSize() == 13.
    if (row.size > 0) {
      EXPECT_EQ(drawn.pixelSize(), static_cast<int>(row.size));
    }
    // Only named families are checked. ButtonDownload1's "" asserts nothing, and "contains" allows
    // fallback families to follow Arial.
    if (std::string(row.family) == "Arial") {
      EXPECT_TRUE(drawn.families().contains(QStringLiteral("Arial")));
    }
  }
}

// String is searched for u'\n', so its size() counts UTF-16 units. For this ASCII text that count
// equals the 169 bytes of kLegend.
TEST_F(FormDescriptionTest, KeyLegendIsOneTextOf169Characters) {
  StartWindow();
  const String legend = Form1->Label2->Text;
  EXPECT_EQ(legend.size(), 169u);
  EXPECT_EQ(Utf8(legend), kLegend);
  // No line break is stored in the text, so any line breaks on screen come only from the label's
  // own wrapping.
  EXPECT_EQ(legend.find(u'\n'), String::npos);
}

TEST_F(FormDescriptionTest, NonVisualComponents) {
  StartWindow();
  // Both timers start disabled with a 1000 ms interval, so neither fires until code in the window
  // enables it.
  for (TTimer* timer : {Form1->Timer1, Form1->TimerRunExe}) {
    EXPECT_FALSE(timer->Enabled);
    EXPECT_EQ(timer->Interval, 1000);
  }
  EXPECT_EQ(Utf8(Form1->Timer1->OnTimer.HandlerName()), "Timer1Timer");
  EXPECT_EQ(Utf8(Form1->TimerRunExe->OnTimer.HandlerName()), "TimerRunExeTimer");

  EXPECT_TRUE(Form1->SaveDialog1->Title.empty());
  EXPECT_TRUE(Form1->SaveDialog1->InitialDir.empty());
  EXPECT_TRUE(Form1->SaveDialog1->FileName.empty());
  EXPECT_TRUE(Form1->SaveDialog1->Filter.empty());
  // FilterIndex is 1 even though Filter is empty.
  EXPECT_EQ(Form1->SaveDialog1->DialogStored.FilterIndex, 1);
  EXPECT_TRUE(Form1->SaveDialog1->DefaultExt.empty());
  EXPECT_EQ(Form1->SaveDialog1->Options,
            (std::set<TOpenOption>{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing}));

  TIdHTTP* http = Form1->IdHTTP1;
  // This only checks that each of the four handlers is bound; their names are not compared.
  EXPECT_TRUE(http->OnWork && http->OnWorkBegin && http->OnWorkEnd && http->OnIdle);
  EXPECT_TRUE(http->AllowCookies);
  EXPECT_FALSE(http->HTTPStored.HandleRedirects);
  EXPECT_EQ(http->HTTPStored.ProtocolVersion, TIdHTTPProtocolVersion::pv1_1);
  EXPECT_EQ(Utf8(http->Request.Accept), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(Utf8(http->Request.UserAgent), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(http->HTTPStored.Request.ContentLength, -1);
  EXPECT_EQ(http->HTTPStored.ProxyParams.ProxyPort, 0);
  EXPECT_FALSE(http->HTTPStored.Request.BasicAuthentication);
}

TEST_F(FormDescriptionTest, NewWindowStartsZeroed) {
  StartWindow();
  EXPECT_FALSE(Form1->STOP_DOWNLOAD);
  EXPECT_FALSE(Form1->AutoExec);
  EXPECT_FALSE(Form1->DownloadAborted);
  EXPECT_EQ(Form1->Dfilesize, 0);
  // The download state starts empty, so nothing left from an earlier run is reused.
  EXPECT_TRUE(Form1->OutFileName.empty() && Form1->InFileUrl.empty() && Form1->TDWNcode.empty() &&
              Form1->DWPlatform.empty() && Form1->sourcedownload.empty());
  EXPECT_EQ(Form1->FileStream, nullptr);
  EXPECT_EQ(Form1->ProgressBar1->Value, 0.0f);
}

TEST_F(FormDescriptionTest, ResizingKeepsTheAlignedStripsAndFixedControls) {
  StartWindow();
  // After the resize, ProcessMessages lets the queued resize and realignment run before the bounds
  // are read.
  Form1->Widget()->resize(700, 500);
  Application->ProcessMessages();
  // Packing the bounds into a vector lets one EXPECT compare all four values and print them on a
  // mismatch.
  const auto rect = [](TControl* c) {
    const auto r = c->BoundsRect();
    return std::vector<float>{r.Left, r.Top, r.Width, r.Height};
  };
  // Aligned controls follow the new 700 x 500 size. Label2 stays 114 high at the bottom, so its
  // top is 500 - 114 = 386. Unaligned controls keep their described bounds.
  EXPECT_EQ(rect(Form1->Panel1), (std::vector<float>{0, 0, 700, 500}));
  EXPECT_EQ(rect(Form1->ProgressBar1), (std::vector<float>{0, 0, 700, 8}));
  EXPECT_EQ(rect(Form1->Label2), (std::vector<float>{0, 386, 700, 114}));
  EXPECT_EQ(rect(Form1->ButtonDownload3), (std::vector<float>{1, 81, 264, 33}));
  EXPECT_EQ(rect(Form1->ButtonCancel), (std::vector<float>{269, 9, 172, 33}));
  EXPECT_EQ(rect(Form1->LabelFileName), (std::vector<float>{2, 173, 417, 17}));
}

// Ascending TabOrder gives ButtonDownload4 (1), ButtonDownload3 (2), ButtonDownload2 (3),
// ButtonDownload1 (5) and ButtonCancel (8). The labels' tab orders 0, 4 and 7 drop out because the
// labels take no Tab focus.
TEST_F(FormDescriptionTest, TabGoesFromTheBottomButtonUpThenToCancel) {
  StartWindow();
  // The focus chain among the widgets that take the focus by Tab.
  std::vector<QWidget*> chain;
  QWidget* start = Form1->ButtonDownload4->Widget();
  QWidget* w = start;
  // Walks Qt's focus ring from ButtonDownload4 until it comes back round, keeping only widgets
  // that accept Tab. The cap of 20 ends the loop if the ring never returns to the start.
  do {
    if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
    w = w->nextInFocusChain();
  } while (w != start && chain.size() < 20);
  const std::vector<QWidget*> expected{Form1->ButtonDownload4->Widget(), Form1->ButtonDownload3->Widget(),
                                       Form1->ButtonDownload2->Widget(), Form1->ButtonDownload1->Widget(),
                                       Form1->ButtonCancel->Widget()};
  EXPECT_EQ(chain, expected);
  for (TLabel* label : {Form1->Label1, Form1->LabelFileName, Form1->Label2}) {
    EXPECT_EQ(label->Widget()->focusPolicy() & Qt::TabFocus, 0);
  }
}

}  // namespace

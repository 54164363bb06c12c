// The progress display and the cancel command, driven through the handlers.
#include "TApplication.h"
#include "WindowFixture.h"

namespace {

class ProgressTest : public WindowFixture {};

struct ProgressRow {
  std::int64_t announced;
  std::int64_t received;
  std::string label;
  float bar;  // -1: busy display
};

TEST_F(ProgressTest, LabelAndBarForEachBlock) {
  StartWindow();
  const ProgressRow rows[] = {
      {10000, 512, "0kb /9kb", 5.12f},
      {10000, 1023, "0kb /9kb", 10.23f},
      {10000, 1024, "1kb /9kb", 10.24f},
      {300, 300, "0kb /0kb", 100.0f},
      {1073741824, 1073741824, "1048576kb /1048576kb", 100.0f},
      {5000000000LL, 4999999999LL, "4882812kb /4882812kb", static_cast<float>(4999999999.0L / 5000000000.0L * 100)},
      {0, 50000, "48kb /0kb", -1},
  };
  for (const ProgressRow& row : rows) {
    SCOPED_TRACE(row.label);
    Form1->IdHTTP1WorkBegin(Form1->IdHTTP1, TWorkMode::wmRead, row.announced);
    EXPECT_EQ(Form1->Dfilesize, row.announced);
    Form1->IdHTTP1Work(Form1->IdHTTP1, TWorkMode::wmRead, row.received);
    EXPECT_EQ(Utf8(Form1->Label1->Text), row.label);
    if (row.bar < 0) {
      EXPECT_TRUE(Form1->ProgressBar1->Indeterminate);
    } else {
      EXPECT_FALSE(Form1->ProgressBar1->Indeterminate);
      EXPECT_FLOAT_EQ(Form1->ProgressBar1->Value, row.bar);
    }
  }
}

TEST_F(ProgressTest, BarHoldsItsValueWithinTheRange) {
  StartWindow();
  Form1->ProgressBar1->Value = 250.0f;
  EXPECT_EQ(Form1->ProgressBar1->Value, 100.0f);
  Form1->ProgressBar1->Value = -3.0f;
  EXPECT_EQ(Form1->ProgressBar1->Value, 0.0f);
}

TEST_F(ProgressTest, CancelSetsTheFlagsTellsTheUserThenShowsTheButtons) {
  StartWindow({"u", "a.zip", "autolaunch"});
  std::vector<bool> buttonsWhileShown;
  dialogs->whileShown = [&](const String&) {
    buttonsWhileShown.push_back(Form1->ButtonDownload1->Visible);
    // The flags are already set when the box is on screen.
    EXPECT_TRUE(Form1->STOP_DOWNLOAD);
    EXPECT_TRUE(Form1->DownloadAborted);
    EXPECT_FALSE(Form1->AutoExec);
  };
  Form1->ButtonCancel->Click();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Download Aborted"});
  EXPECT_EQ(buttonsWhileShown, std::vector<bool>{false});
  for (TButton* b : {Form1->ButtonDownload1, Form1->ButtonDownload2, Form1->ButtonDownload3, Form1->ButtonDownload4}) {
    EXPECT_TRUE(b->Visible);
  }
  // The legend of the driven mode stays hidden.
  EXPECT_FALSE(Form1->Label2->Visible);
}

TEST_F(ProgressTest, CancelInTheIdleWindowTouchesNoFileAndEndsNothing) {
  StartWindow();
  Form1->ButtonCancel->Click();
  Form1->ButtonCancel->Click();
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"Download Aborted", "Download Aborted"}));
  EXPECT_FALSE(Form1->TimerRunExe->Enabled);
  // Longer than the end actions' interval of one second: had anything armed
  // them, the window would have closed by then.
  SpinFor(std::chrono::milliseconds(1300));
  EXPECT_FALSE(terminated);
}

}  // namespace

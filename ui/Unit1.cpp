#include "Unit1.h"

#include "CommandLine.h"
#include "FileSystem.h"
#include "Notification.h"
#include "SystemError.h"
#include "TApplication.h"
#include "TPath.h"
#include "TProcess.h"
#include "TTextFile.h"

TForm1* Form1 = nullptr;

namespace {

// Marks a transfer as running, and sees that a cancelled one always ends with
// the end actions, also when it was broken off before any body arrived.
class TransferScope {
 public:
  TransferScope(bool& running, const bool& aborted, TTimer* endActions)
      : running_(running), aborted_(aborted), endActions_(endActions) {
    running_ = true;
  }
  ~TransferScope() {
    running_ = false;
    if (aborted_) endActions_->Enabled = true;
  }
  TransferScope(const TransferScope&) = delete;
  TransferScope& operator=(const TransferScope&) = delete;

 private:
  bool& running_;
  const bool& aborted_;
  TTimer* endActions_;
};

// A transfer that has ended leaves no busy display behind: the bar stands
// still, full when the answer arrived whole with success, else where it was.
void BringBarToRest(TProgressBar& bar, const TTransferOutcome& outcome) {
  if (!bar.Indeterminate) return;
  bar.Indeterminate = false;
  if (AnsweredWhole(outcome)) bar.Value = bar.Max;
}

// The opener takes a leading "-" as the start of an option; "./" in front
// keeps a relative path a path.
String OpenerArgument(const String& path) { return path.starts_with(u'-') ? u"./" + path : path; }

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) { InitializeComponent(); }

void TForm1::FormCreate(TObject*) {
  OutFileName.clear();
  InFileUrl.clear();
  AutoExec = false;
  TDWNcode.clear();
  DWPlatform.clear();
  const int count = rtl::ParamCount();
  for (int i = 0; i <= count; ++i) {
    switch (i) {
      case 1: InFileUrl = rtl::ParamStr(1); break;
      case 2: OutFileName = rtl::ParamStr(2); break;
      case 3: AutoExec = rtl::ParamStr(3) == u"autolaunch"; break;
      case 4: TDWNcode = rtl::ParamStr(4); break;
      case 5: DWPlatform = rtl::ParamStr(5); break;
      default: break;
    }
  }
  if (OutFileName.empty()) return;
  OutFileName = TPath::Combine(TPath::GetTempPath(), OutFileName);
  SetEditionButtonsVisible(false);
  Label2->Visible = false;
  Timer1->Enabled = true;
}

void TForm1::Timer1Timer(TObject*) {
  Timer1->Enabled = false;
  StartDownload();
}

void TForm1::StartDownload() {
  SetEditionButtonsVisible(false);
  LabelFileName->Text = OutFileName;
  TransferScope transfer(transferRunning_, DownloadAborted, TimerRunExe);
  placedArchive_.reset();
  if (!TDWNcode.empty()) {
    IdHTTP1->Get(NotificationURL(DownloadServer(), TDWNcode, DWPlatform));
    // Cancelled while the server was notified: the archive is not asked for.
    if (DownloadAborted) return;
  }
  FileStream = std::make_unique<TDownloadFile>(OutFileName);
  archiveRequest_ = true;
  try {
    IdHTTP1->Get(InFileUrl, *FileStream);
    // An answer without a body brings no work end: it is judged here.
    if (!FileStream->Committed() && ArchiveArrivedWhole(AnswerOutcome())) PlaceArchive();
  } catch (...) {
    archiveRequest_ = false;
    FileStream.reset();
    throw;
  }
  archiveRequest_ = false;
  FileStream.reset();
}

TTransferOutcome TForm1::AnswerOutcome() const {
  const TIdHTTPResponse& response = IdHTTP1->Response();
  return {DownloadAborted,       archiveRequest_, response.ResponseCode,
          response.BodyComplete, Dfilesize,       response.BodyReceived};
}

void TForm1::PlaceArchive() { placedArchive_ = FileStream->Commit(); }

void TForm1::IdHTTP1WorkBegin(TObject*, TWorkMode, std::int64_t AWorkCountMax) {
  Dfilesize = AWorkCountMax;
  bodyRunning_ = true;
}

void TForm1::IdHTTP1Work(TObject*, TWorkMode, std::int64_t AWorkCount) {
  blockSinceIdle_ = true;
  if (STOP_DOWNLOAD) IdHTTP1->Disconnect();
  Label1->Text = rtl::IntToStr(AWorkCount / 1024) + u"kb /" + rtl::IntToStr(Dfilesize / 1024) + u"kb";
  if (Dfilesize > 0) {
    ProgressBar1->Indeterminate = false;
    ProgressBar1->Value =
        static_cast<float>(static_cast<long double>(AWorkCount) / static_cast<long double>(Dfilesize) * 100.0L);
  } else {
    // No announced size: nothing to divide by, so the bar shows it is busy.
    ProgressBar1->Indeterminate = true;
  }
  Application->ProcessMessages();
}

void TForm1::IdHTTP1Idle() {
  if (bodyRunning_ && !blockSinceIdle_) {
    // The server has gone quiet in the middle of the body: wait for the
    // window's own events meanwhile, so a key or a click is handled as it
    // comes instead of at the end of the client's next slice.
    Application->WaitMessages(IdHTTP1->IdleSlice, [this] { return STOP_DOWNLOAD; });
  } else {
    Application->ProcessMessages();
  }
  blockSinceIdle_ = false;
  if (STOP_DOWNLOAD) IdHTTP1->Disconnect();
}

void TForm1::ButtonCancelClick(TObject*) {
  AutoExec = false;
  STOP_DOWNLOAD = true;
  DownloadAborted = true;
  if (Timer1->Enabled) {
    // The driven start has not begun: withdraw it, and end as a cancel does.
    Timer1->Enabled = false;
    TimerRunExe->Enabled = true;
  }
  ShowMessage(u"Download Aborted");
  SetEditionButtonsVisible(true);
}

void TForm1::IdHTTP1WorkEnd(TObject*, TWorkMode) {
  bodyRunning_ = false;
  const TTransferOutcome outcome = AnswerOutcome();
  BringBarToRest(*ProgressBar1, outcome);
  // The target changes before anyone is told about it or anything is armed.
  if (archiveRequest_ && FileStream != nullptr && !FileStream->Committed()) {
    if (ArchiveArrivedWhole(outcome)) {
      PlaceArchive();
    } else {
      // The program tells of a transfer's end with its fixed boxes only; a
      // file beside the target that would not go stays where it is.
      static_cast<void>(FileStream->Discard());
    }
  }
  switch (DecideTransferEnd(outcome)) {
    case TTransferEnd::Cancel: TimerRunExe->Enabled = true; break;
    case TTransferEnd::Finish:
      if (!AutoExec) ShowMessage(u"File downloaded in :\r\n" + OutFileName);
      TimerRunExe->Enabled = true;
      break;
    case TTransferEnd::Passive: break;
  }
}

void TForm1::TimerRunExeTimer(TObject*) {
  TimerRunExe->Enabled = false;
  if (DownloadAborted) {
    // Only the archive this run put in place goes, and only while the target
    // is still that file: never the user's own file, nor whatever replaced it.
    // The message is the same whether or not the deletion succeeded.
    if (placedArchive_) static_cast<void>(rtl::DeleteFileIfSame(OutFileName, *placedArchive_));
    ShowMessage(u"File Deleted :\r\n" + OutFileName);
  } else {
    const String opener = TProcess::DesktopOpener();
    int startError = 0;
    TProcess::Execute(opener, {OpenerArgument(OutFileName)}, &startError);
    if (startError != 0) {
      ShowMessage(u"Could not start " + opener + u" (" + rtl::SystemErrorMessage(startError) + u") to open :\r\n" +
                  OutFileName);
    }
  }
  Form1->Close();
}

String TForm1::ReadFromAFile(String infileperc) {
  TTextFile file(infileperc);
  file.Reset();
  String result;
  while (!file.Eof()) result += file.ReadLn();
  file.Close();
  return result;
}

void TForm1::InitDownload(String filename) {
  STOP_DOWNLOAD = false;
  DownloadAborted = false;
  SaveDialog1->Title = u"Save file on disk";
  SaveDialog1->InitialDir = TPath::GetDownloadsPath();
  sourcedownload = TPath::Combine(rtl::ExtractFilePath(rtl::ParamStr(0)), filename);
  InFileUrl = ReadFromAFile(sourcedownload);
  SaveDialog1->FileName = u"tunavel.zip";
  if (SaveDialog1->Execute()) {
    OutFileName = SaveDialog1->FileName;
    StartDownload();
  } else {
    ShowMessage(u"Download cancelled!");
  }
}

void TForm1::SetEditionButtonsVisible(bool visible) {
  for (TButton* button : {ButtonDownload1, ButtonDownload2, ButtonDownload3, ButtonDownload4})
    button->Visible = visible;
}

bool TForm1::DownloadBusy() const { return transferRunning_ || Timer1->Enabled || TimerRunExe->Enabled; }

void TForm1::EditionCommand(const String& filename) {
  // One download at a time: a second start would take over the running one's
  // client, file and fields.
  if (DownloadBusy()) return;
  InitDownload(filename);
}

void TForm1::ButtonDownload1Click(TObject*) { EditionCommand(u"sourcedownload1.txt"); }
void TForm1::ButtonDownload2Click(TObject*) { EditionCommand(u"sourcedownload2.txt"); }
void TForm1::ButtonDownload3Click(TObject*) { EditionCommand(u"sourcedownload3.txt"); }
void TForm1::ButtonDownload4Click(TObject*) { EditionCommand(u"sourcedownload4.txt"); }

void TForm1::FormKeyDown(TObject*, std::uint16_t&, char16_t& KeyChar, TShiftState) {
  // Characters below "0" wrap around and fall out with those above "4".
  const auto index = static_cast<std::uint16_t>(KeyChar - u'0');
  switch (index) {
    case 0: ButtonCancelClick(this); break;
    case 1: ButtonDownload1Click(this); break;
    case 2: ButtonDownload2Click(this); break;
    case 3: ButtonDownload3Click(this); break;
    case 4: ButtonDownload4Click(this); break;
    default: break;
  }
}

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

// A transfer that has ended leaves no busy display behind, and the bar never
// shows a failed answer as complete.
void BringBarToRest(TProgressBar& bar, const TTransferOutcome& outcome) {
  bar.Indeterminate = false;
  if (const std::optional<float> value = BarValueAtEnd(outcome)) bar.Value = *value;
}

// Text that did not decode (a parameter that is not UTF-8) would go out
// altered; such a request is refused before anything is sent.
void RequireWellFormed(const String& text, const char16_t* what) {
  if (!rtl::IsWellFormed(text)) throw EArgumentException(String(what) + u" is not valid UTF-8");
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
  // A name that is not valid UTF-8 would reach the file system altered: a
  // file the user never named.
  if (!rtl::IsWellFormed(OutFileName)) throw EArgumentException(u"Invalid characters in path (not valid UTF-8)");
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
  deletedPartial_.clear();
  // Whatever would refuse the download later refuses it now, before the
  // vendor's server hears of a download that cannot happen.
  RequireWellFormed(InFileUrl, u"The download address");
  RequireWellFormed(TDWNcode, u"The download code");
  RequireWellFormed(DWPlatform, u"The platform text");
  TDownloadFile::CheckTarget(OutFileName);
  try {
    if (!TDWNcode.empty()) {
      bodySeen_ = false;
      IdHTTP1->Get(NotificationURL(DownloadServer(), TDWNcode, DWPlatform));
      // Cancelled while the server was notified: the archive is not asked for.
      if (DownloadAborted) return;
    }
    bodySeen_ = false;
    FileStream = std::make_unique<TDownloadFile>(OutFileName);
    archiveRequest_ = true;
    IdHTTP1->Get(InFileUrl, *FileStream);
    const TTransferOutcome outcome = AnswerOutcome();
    // A whole success too small to be the archive is a failure like any
    // other; an answer without a body (no work end) comes here too.
    if (!FileStream->Committed() && ArchiveArrivedWhole(outcome)) throw EDownloadTooSmall(outcome.received);
  } catch (...) {
    // A request that failed before a body began (or a download file that
    // could not be made) leaves no share of the archive on the bar.
    if (!bodySeen_ && !DownloadAborted) BringBarToRest(*ProgressBar1, AnswerOutcome());
    ReleaseDownload();
    throw;
  }
  ReleaseDownload();
}

void TForm1::ReleaseDownload() {
  if (FileStream != nullptr && !FileStream->Committed()) DiscardDownload();
  archiveRequest_ = false;
  FileStream.reset();
}

void TForm1::DiscardDownload() {
  // The file beside the target counts as deleted by a cancel only when this
  // call removed it and it held something of the archive.
  const bool held = FileStream->Size() > 0 && rtl::FileExists(FileStream->FileName());
  const String name = FileStream->FileName();
  // The program tells of a transfer's end with its fixed boxes only; a file
  // beside the target that would not go stays where it is.
  if (!FileStream->Discard() && held && DownloadAborted) deletedPartial_ = name;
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
  bodySeen_ = true;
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
  const TTransferEnd end = DecideTransferEnd(outcome);
  // Only a finished download takes the target's place.
  if (archiveRequest_ && FileStream != nullptr && !FileStream->Committed()) {
    if (end == TTransferEnd::Finish) {
      PlaceArchive();
    } else {
      DiscardDownload();
    }
  }
  switch (end) {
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
    // The box names what this cancel deleted, and is not shown when it
    // deleted nothing.
    String deleted = deletedPartial_;
    if (placedArchive_) {
      bool removed = false;
      static_cast<void>(rtl::DeleteFileIfSame(OutFileName, *placedArchive_, &removed));
      if (removed) deleted = OutFileName;
    }
    if (!deleted.empty()) ShowMessage(u"File Deleted :\r\n" + deleted);
  } else {
    // Started, not waited for: the opener may run for as long as the user
    // keeps the archive open, and the window has nothing left to do.
    const String opener = TProcess::DesktopOpener();
    int startError = 0;
    if (TProcess::Start(opener, {OpenerArgument(OutFileName)}, &startError) < 0) {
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
    // A failed download is reported as every error is; once the report has
    // been read, the editions are offered again, as after a cancel.
    if (!Application->Guard([this] { StartDownload(); })) SetEditionButtonsVisible(true);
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

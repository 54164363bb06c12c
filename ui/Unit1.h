#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "FileSystem.h"
#include "TButton.h"
#include "TDownloadFile.h"
#include "TForm.h"
#include "TIdHTTP.h"
#include "TLabel.h"
#include "TPanel.h"
#include "TProgressBar.h"
#include "TSaveDialog.h"
#include "TTimer.h"
#include "TransferEnd.h"

// The main window: the one download's state in its fields, its behaviour in
// the event handlers.
class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner);
  String ClassName() const override { return u"TForm1"; }

  // Components, created by the form description.
  TIdHTTP* IdHTTP1 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* TimerRunExe = nullptr;
  TPanel* Panel1 = nullptr;
  TButton* ButtonDownload1 = nullptr;
  TButton* ButtonDownload2 = nullptr;
  TButton* ButtonDownload3 = nullptr;
  TButton* ButtonDownload4 = nullptr;
  TButton* ButtonCancel = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* LabelFileName = nullptr;
  TLabel* Label2 = nullptr;

  // The state of the download.
  bool STOP_DOWNLOAD = false;
  std::int64_t Dfilesize = 0;
  String OutFileName;
  String InFileUrl;
  bool AutoExec = false;
  String TDWNcode;
  String DWPlatform;
  String sourcedownload;
  bool DownloadAborted = false;
  // The download in progress; the target changes only when it is committed.
  std::unique_ptr<TDownloadFile> FileStream;

  // Handlers and steps.
  void ButtonDownload1Click(TObject* Sender);
  void IdHTTP1Work(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCount);
  void ButtonCancelClick(TObject* Sender);
  void IdHTTP1WorkBegin(TObject* ASender, TWorkMode AWorkMode, std::int64_t AWorkCountMax);
  void FormCreate(TObject* Sender);
  void StartDownload();
  void Timer1Timer(TObject* Sender);
  void IdHTTP1WorkEnd(TObject* ASender, TWorkMode AWorkMode);
  void TimerRunExeTimer(TObject* Sender);
  String ReadFromAFile(String infileperc);
  void InitDownload(String filename);
  void ButtonDownload2Click(TObject* Sender);
  void ButtonDownload3Click(TObject* Sender);
  void ButtonDownload4Click(TObject* Sender);
  void FormKeyDown(TObject* Sender, std::uint16_t& Key, char16_t& KeyChar, TShiftState Shift);
  // While the client waits for the network: keep the window alive and break
  // a cancelled request off without waiting for its next block.
  void IdHTTP1Idle();

  // A transfer runs, or the driven start or the end actions are pending.
  bool DownloadBusy() const;

 private:
  void InitializeComponent();
  void EditionCommand(const String& filename);
  // Shows or hides the four edition buttons, first to fourth.
  void SetEditionButtonsVisible(bool visible);
  // The answer whose body just ended, as the end-of-transfer rule sees it.
  TTransferOutcome AnswerOutcome() const;
  // Puts the download in the target's place and remembers which file that is.
  void PlaceArchive();
  // Removes the file beside the target, remembering it when a cancel removed
  // something of the archive.
  void DiscardDownload();
  // The archive request has ended: the download file goes, unless placed.
  void ReleaseDownload();
  bool transferRunning_ = false;
  // The archive request runs (not the notification): its body goes to FileStream.
  bool archiveRequest_ = false;
  // The file this run renamed into the target's place, the only one a cancel may delete.
  std::optional<rtl::TFileIdentity> placedArchive_;
  // The file beside the target that a cancel removed, once it held bytes.
  String deletedPartial_;
  // The answer of the request under way began a body.
  bool bodySeen_ = false;
  // A body is being received, and whether a block of it came since the
  // client last waited.
  bool bodyRunning_ = false;
  bool blockSinceIdle_ = false;
};

extern TForm1* Form1;

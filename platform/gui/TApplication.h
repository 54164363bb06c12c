#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "TComponent.h"
#include "TDialogProvider.h"
#include "TModalGate.h"

class QApplication;
class TCustomForm;
namespace gui {
class FontWarmUp;
}

// The application object: creates the registered forms, runs the event loop,
// guards every event handler and owns the dialog provider and the modal gate.
class TApplication : public TComponent {
 public:
  // Qt is handed the program's name alone: every parameter belongs to the
  // program (rtl::ParamStr reads the original list), none is a toolkit option.
  TApplication(int argc, char** argv);
  ~TApplication() override;
  String ClassName() const override { return u"TApplication"; }

  // Runs body (the program block) with the process's catch-all: an error that
  // leaves it is written to standard error by class and message and the
  // process ends with status 1.
  static int Main(int argc, char** argv, const std::function<void(TApplication&)>& body);

  void Initialize() {}

  // Records the form class for creation when Run starts.
  template <class T>
  void CreateForm(T*& reference) {
    formFactories_.push_back([this, &reference]() -> TCustomForm* {
      // A program's handlers reach their window through its global reference,
      // not through the sender, also those that run while the window is still
      // being built (its description, OnCreate). So the reference is set as
      // soon as the memory exists, before the constructor runs, and reset if
      // the construction fails: a plain new would leave it empty until the
      // window is complete.
      void* memory = ::operator new(sizeof(T));
      reference = static_cast<T*>(memory);
      T* form = nullptr;
      try {
        form = new (memory) T(this);
      } catch (...) {
        reference = nullptr;
        ::operator delete(memory);
        throw;
      }
      try {
        CreateFormDone(form);
      } catch (...) {
        reference = nullptr;
        DestroyForm(form);
        throw;
      }
      return form;
    });
  }

  // Creates the recorded forms, shows the main form and runs the event loop.
  void Run();
  // The first half of Run: creates the recorded forms and shows the main form.
  void CreateForms();
  // A form that goes away stops being the main form.
  void FormDestroyed(TCustomForm* form);
  // Handles every pending event (input, timers, repaints) and returns.
  void ProcessMessages();
  // Handles events as they come, until `done` holds after one of them or
  // `limit` has passed.
  void WaitMessages(std::chrono::milliseconds limit, const std::function<bool()>& done);
  // Ends the program.
  void Terminate();

  TCustomForm* MainForm() const { return mainForm_; }

  // Calls an event handler; what it raises goes to the default error report.
  // False when it raised (the report has then been dismissed).
  bool Guard(const std::function<void()>& handler);
  // The default error report: the message, with a full stop added when its
  // last character sorts above ".".
  void ShowException(const Exception& error);
  static String ErrorReportText(const String& message);

  TDialogProvider& Dialogs();
  void SetDialogProvider(std::unique_ptr<TDialogProvider> provider);
  // Every box and dialog is shown through it; timer ticks wait there.
  TModalGate& ModalGate() { return modalGate_; }

  // Called instead of ending the process (tests). Default: the process ends.
  std::function<void()> OnTerminate;

 private:
  void CreateFormDone(TCustomForm* form);
  static void DestroyForm(TCustomForm* form);

  // Qt keeps the argument count and list it was given for its whole life.
  std::string programName_;
  int qtArgc_ = 1;
  char* qtArgv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> qt_;
  std::vector<std::function<TCustomForm*()>> formFactories_;
  TCustomForm* mainForm_ = nullptr;
  std::unique_ptr<TDialogProvider> dialogs_;
  TModalGate modalGate_;
  // The font configuration being read, until the first window is painted.
  std::unique_ptr<gui::FontWarmUp> fontWarmUp_;
};

// The one application object; exists while TApplication does.
extern TApplication* Application;

// A message box with one OK button; returns when it is dismissed.
void ShowMessage(const String& text);

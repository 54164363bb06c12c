#include "TApplication.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "EndingSignals.h"
#include "Environment.h"
#include "FontWarmUp.h"
#include "QtDialogProvider.h"
#include "TForm.h"
#include "TemporaryFiles.h"

TApplication* Application = nullptr;

namespace {

std::string ModuleName(const char* argv0) {
  const std::string path = argv0 != nullptr ? argv0 : "";
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The toolkit's start removes the start-up notification's variable
// (DESKTOP_STARTUP_ID on X11, XDG_ACTIVATION_TOKEN on Wayland) when a
// launcher has set it, and the font configuration must not be read while
// the environment changes.
bool ToolkitStartChangesEnvironment() {
  return rtl::EnvironmentBytes("DESKTOP_STARTUP_ID").has_value() ||
         rtl::EnvironmentBytes("XDG_ACTIVATION_TOKEN").has_value();
}

// Calls `done` once, right before the first window or widget of the
// application is exposed or painted: the first paint is the first to need
// the font configuration.
class BeforeFirstPaint : public QObject {
 public:
  BeforeFirstPaint(QObject* application, std::function<void()> done)
      : QObject(application), done_(std::move(done)) {
    application->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (done_ && (event->type() == QEvent::Expose || event->type() == QEvent::Paint)) {
      parent()->removeEventFilter(this);
      std::exchange(done_, nullptr)();
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> done_;
};

// Lets the dialog provider prepare its boxes once the main window has been
// painted for the first time: before that, the work would delay the window's
// first pixels. The window widget itself may never be painted (its panels
// cover it), so the first paint of anything in it counts.
class PrepareAfterFirstPaint : public QObject {
 public:
  explicit PrepareAfterFirstPaint(QWidget* window) : QObject(window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != window_) {
      return false;
    }
    QCoreApplication::instance()->removeEventFilter(this);
    // Queued, so the painted window reaches the screen first.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
      if (Application != nullptr) Application->Dialogs().Prepare();
    });
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

TApplication::TApplication(int argc, char** argv)
    : TComponent(nullptr), programName_(argc > 0 && argv != nullptr && argv[0] != nullptr ? argv[0] : "") {
  qtArgv_[0] = programName_.data();
  qt_ = std::make_unique<QApplication>(qtArgc_, qtArgv_);
  QApplication::setApplicationName(QStringLiteral("tunavel-downloader"));
  Application = this;
}

TApplication::~TApplication() {
  // Forms and their timers go before the Qt application they live in.
  while (!Components().empty()) delete Components().back();
  Application = nullptr;
}

int TApplication::Main(int argc, char** argv, const std::function<void(TApplication&)>& body) {
  std::setlocale(LC_ALL, "");
  // Before the toolkit or the font reading starts any thread: the set-up is
  // written once, then only read.
  rtl::CleanUpOnSignals();
  // Read alongside the toolkit's start, much of which is spent waiting for
  // the display; by the first paint it is done.
  std::unique_ptr<gui::FontWarmUp> fonts;
  if (!ToolkitStartChangesEnvironment()) fonts = std::make_unique<gui::FontWarmUp>();
  try {
    TApplication application(argc, argv);
    application.fontWarmUp_ = std::move(fonts);
    body(application);
    return 0;
  } catch (const Exception& error) {
    std::fprintf(stderr, "Exception %s in module %s.\n%s\n", rtl::ToUtf8(error.ClassName()).c_str(),
                 ModuleName(argc > 0 ? argv[0] : nullptr).c_str(),
                 rtl::ToUtf8(ErrorReportText(error.Message())).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Exception in module %s.\n%s\n", ModuleName(argc > 0 ? argv[0] : nullptr).c_str(),
                 error.what());
  }
  return 1;
}

void TApplication::CreateFormDone(TCustomForm* form) {
  form->Loaded();
  form->OnCreate(form);
}

void TApplication::DestroyForm(TCustomForm* form) { delete form; }

void TApplication::Run() {
  // Unless Main began it, the font configuration is read while the forms are
  // made and shown. Either way the window is shown without waiting for it:
  // only its first paint does.
  if (!fontWarmUp_) fontWarmUp_ = std::make_unique<gui::FontWarmUp>();
  new BeforeFirstPaint(qt_.get(), [this] { fontWarmUp_.reset(); });
  CreateForms();
  if (mainForm_ != nullptr) QApplication::exec();
  fontWarmUp_.reset();
}

void TApplication::CreateForms() {
  std::vector<std::function<TCustomForm*()>> factories;
  factories.swap(formFactories_);
  for (auto& create : factories) {
    TCustomForm* form = create();
    if (mainForm_ == nullptr) mainForm_ = form;
  }
  if (mainForm_ != nullptr) {
    new PrepareAfterFirstPaint(mainForm_->Widget());
    mainForm_->Show();
  }
}

void TApplication::FormDestroyed(TCustomForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::WaitMessages(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  // The deadline is an event of its own, so the wait ends by then at the latest.
  bool expired = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline, &QTimer::timeout, [&expired] { expired = true; });
  deadline.start(limit);
  while (!expired && !done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::Terminate() {
  if (OnTerminate) {
    OnTerminate();
    return;
  }
  // The close can come from deep inside a transfer or a box: end right here
  // rather than unwind through frames that would go on working. A download
  // still in progress is not finished, so its file goes.
  rtl::RemoveTemporaryFiles();
  std::fflush(nullptr);
  std::_Exit(0);
}

bool TApplication::Guard(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const Exception& error) {
    ShowException(error);
  } catch (const std::exception& error) {
    ShowException(Exception(rtl::FromUtf8(error.what())));
  } catch (...) {
    ShowException(Exception(u"Unknown error"));
  }
  return false;
}

String TApplication::ErrorReportText(const String& message) {
  String text = message;
  if (!text.empty() && text.back() > u'.') text.push_back(u'.');
  return text;
}

void TApplication::ShowException(const Exception& error) {
  modalGate_.Show([&] { Dialogs().ShowError(ErrorReportText(error.Message())); });
}

TDialogProvider& TApplication::Dialogs() {
  if (!dialogs_) dialogs_ = std::make_unique<QtDialogProvider>();
  return *dialogs_;
}

void TApplication::SetDialogProvider(std::unique_ptr<TDialogProvider> provider) { dialogs_ = std::move(provider); }

void ShowMessage(const String& text) {
  Application->ModalGate().Show([&] { Application->Dialogs().ShowMessage(text); });
}

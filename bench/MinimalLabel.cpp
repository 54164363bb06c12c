// The reference for start-up and for the cancel box: a Qt Widgets program
// that shows one label.
//
//   tunavel-bench-minimal-label          leaves its event loop at the first pass
//   tunavel-bench-minimal-label stay     stays until it is ended
//   tunavel-bench-minimal-label box      shows a message box on any key
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstring>

namespace {

class BoxOnKey : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void keyPressEvent(QKeyEvent*) override {
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), QStringLiteral("Download Aborted"), QMessageBox::Ok, this);
    box.exec();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool stay = argc > 1 && std::strcmp(argv[1], "stay") == 0;
  const bool box = argc > 1 && std::strcmp(argv[1], "box") == 0;
  QApplication app(argc, argv);
  BoxOnKey label(QStringLiteral("Tunavel-Update Downloader"));
  if (box) label.setFocusPolicy(Qt::StrongFocus);
  label.show();
  if (!stay && !box) QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}

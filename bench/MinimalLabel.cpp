// The start-up reference: a Qt Widgets program that shows one label and
// leaves its event loop at the first pass, as the downloader's start does.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Tunavel-Update Downloader"));
  label.show();
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return QApplication::exec();
}

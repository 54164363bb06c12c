// The program's own start, from exec to its window shown: the same program
// block as the downloader's main, with the event loop left at its first pass.
#include <QCoreApplication>
#include <QTimer>

#include "CommandLine.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  rtl::SetCommandLine(argc, argv);
  return TApplication::Main(argc, argv, [](TApplication& app) {
    app.Initialize();
    app.CreateForm(Form1);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    app.Run();
  });
}

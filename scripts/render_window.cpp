// Renders the idle main window, as the program builds it, into a PNG file.
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "CommandLine.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  const char* program[] = {argv[0]};
  rtl::SetCommandLine(1, program);
  return TApplication::Main(argc, argv, [&](TApplication& app) {
    app.CreateForm(Form1);
    app.CreateForms();
    app.ProcessMessages();
    if (!Form1->Widget()->grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
      throw Exception(u"Cannot write the picture");
    }
  });
}

/*
 * Records the command line before TApplication::Main, whose block creates Form1 and runs the event
 * loop.
 */
#include "CommandLine.h"
#include "TApplication.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  rtl::SetCommandLine(argc, argv);
  return TApplication::Main(argc, argv, [](TApplication& app) {
    app.Initialize();
    app.CreateForm(Form1);
    app.Run();
  });
}

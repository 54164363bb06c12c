// One application object for the whole test program, on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>

#include "TApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A runtime folder of our own keeps Qt from warning about a missing one.
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    char folder[] = "/tmp/tunavel-runtime-XXXXXX";
    if (mkdtemp(folder) != nullptr) setenv("XDG_RUNTIME_DIR", folder, 1);
  }
  std::setlocale(LC_ALL, "");
  testing::InitGoogleTest(&argc, argv);
  TApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

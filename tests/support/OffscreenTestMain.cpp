// One application object for the whole test program, on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "TApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A runtime folder of our own keeps Qt from warning about a missing one;
  // it goes again when the tests are done.
  std::string folder;
  if (getenv("XDG_RUNTIME_DIR") == nullptr) {
    char pattern[] = "/tmp/tunavel-runtime-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      folder = pattern;
      setenv("XDG_RUNTIME_DIR", pattern, 1);
    }
  }
  std::setlocale(LC_ALL, "");
  testing::InitGoogleTest(&argc, argv);
  int status = 0;
  {
    TApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return status;
}

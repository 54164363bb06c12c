#include "FontWarmUp.h"

#include <dlfcn.h>

namespace gui {

namespace {

// fontconfig comes with the toolkit's own libraries; it is found among them
// rather than linked a second time, and a toolkit built without it simply
// leaves nothing to warm up. FcInit is safe to call from any thread, and the
// toolkit's own later call finds the configuration already read.
using FcInitFunction = int (*)();

FcInitFunction FindFcInit() { return reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit")); }

}  // namespace

FontWarmUp::FontWarmUp() {
  if (FcInitFunction init = FindFcInit()) thread_ = std::thread([init] { init(); });
}

FontWarmUp::~FontWarmUp() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace gui

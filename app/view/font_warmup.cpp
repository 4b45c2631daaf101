// Font configuration loaded ahead of its first use; see font_warmup.h.
#include "app/view/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

FontConfigWarmup::~FontConfigWarmup() {
  Wait();
}

void FontConfigWarmup::Start() {
  if (bStarted_) return;
  bStarted_ = true;
  try {
    // FcInit loads the default configuration once per process and does
    // nothing when it is loaded already.
    thread_ = std::thread([] { FcInit(); });
  } catch (const std::system_error&) {
    // No thread: the first font use loads the configuration itself.
  }
}

void FontConfigWarmup::Wait() {
  if (thread_.joinable()) thread_.join();
}

// Font configuration loaded ahead of its first use; see font_warmup.h.
#include "app/view/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <utility>

namespace corvane::vantrel {

FontConfigWarmup::FontConfigWarmup(std::function<void()> fnLoad) : fnLoad_(std::move(fnLoad)) {}

FontConfigWarmup::~FontConfigWarmup() {
  Wait();
}

void FontConfigWarmup::Start() {
  if (bStarted_) return;
  bStarted_ = true;
  if (!fnLoad_) return;
  try {
    thread_ = std::thread(fnLoad_);
  } catch (const std::system_error&) {
    // No thread: the first font use loads the configuration itself.
  }
}

void FontConfigWarmup::Wait() {
  if (thread_.joinable()) thread_.join();
}

void FontConfigWarmup::LoadFontConfig() {
  // Loads the default configuration once per process; nothing when it is
  // loaded already.
  FcInit();
}

}  // namespace corvane::vantrel

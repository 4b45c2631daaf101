#include "app/view/display_check.h"

#include <stdlib.h>
#include <string.h>

#include <system_error>

#include <xcb/xcb.h>

bool CanOpenDisplay(std::string* pstrError) {
  const char* szPlatform = getenv("QT_QPA_PLATFORM");
  if (szPlatform != nullptr && szPlatform[0] != '\0' && strncmp(szPlatform, "xcb", 3) != 0)
    return true;
  const char* szDisplay = getenv("DISPLAY");
  if (szDisplay == nullptr || szDisplay[0] == '\0') {
    const char* szWayland = getenv("WAYLAND_DISPLAY");
    if (szWayland != nullptr && szWayland[0] != '\0' && szPlatform == nullptr) return true;
    if (pstrError) *pstrError = "cannot open display: DISPLAY is not set";
    return false;
  }
  xcb_connection_t* pConnection = xcb_connect(szDisplay, nullptr);
  const bool bOk = xcb_connection_has_error(pConnection) == 0;
  xcb_disconnect(pConnection);
  if (!bOk && pstrError) *pstrError = std::string("cannot open display ") + szDisplay;
  return bOk;
}

void DisplayCheck::Start() {
  if (bStarted_) return;
  bStarted_ = true;
  auto fnCheck = [] {
    Result result;
    result.bOk = CanOpenDisplay(&result.strError);
    return result;
  };
  try {
    future_ = std::async(std::launch::async, fnCheck);
  } catch (const std::system_error&) {
    oResult_ = fnCheck();  // no thread: check here
  }
}

bool DisplayCheck::Answer(std::string* pstrError) {
  if (!oResult_) {
    if (!bStarted_) Start();
    if (!oResult_) oResult_ = future_.get();
  }
  if (!oResult_->bOk && pstrError != nullptr) *pstrError = oResult_->strError;
  return oResult_->bOk;
}

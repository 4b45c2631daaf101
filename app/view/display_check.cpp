#include "app/view/display_check.h"

#include <stdlib.h>
#include <string.h>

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
  result_.Start([] {
    Result result;
    result.bOk = CanOpenDisplay(&result.strError);
    return result;
  });
}

bool DisplayCheck::Answer(std::string* pstrError) {
  if (!result_.Started()) Start();
  const Result& result = result_.Get();
  if (!result.bOk && pstrError != nullptr) *pstrError = result.strError;
  return result.bOk;
}

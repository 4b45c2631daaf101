#include "app/view/display_check.h"

#include <stdlib.h>
#include <string.h>

#include <xcb/xcb.h>

namespace corvane::vantrel {

const char kNativeWaylandLimits[] =
    "no X display in this Wayland session: the toolbar runs as a native Wayland window, where "
    "the compositor decides its place; it cannot keep itself above other windows, move or "
    "animate itself, or arrange the desktop, and hiding withdraws it (bring it back with "
    "corvane-post toggle or the notification area)";

namespace {

bool Named(const char* sz) {
  return sz != nullptr && sz[0] != '\0';
}

}  // namespace

const char* PlatformArgument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == nullptr) break;
    if (strcmp(argv[i], "-platform") == 0) return argv[i + 1];
  }
  return nullptr;
}

DisplayPlatform CheckDisplay(const char* szArgument, std::string* pstrError) {
  const char* szPlatform = szArgument != nullptr ? szArgument : getenv("QT_QPA_PLATFORM");
  const bool bChosen = Named(szPlatform);
  if (bChosen && strncmp(szPlatform, "xcb", 3) != 0) return DisplayPlatform::kChosen;
  const char* szDisplay = getenv("DISPLAY");
  if (Named(szDisplay)) {
    xcb_connection_t* pConnection = xcb_connect(szDisplay, nullptr);
    const bool bOk = xcb_connection_has_error(pConnection) == 0;
    xcb_disconnect(pConnection);
    if (bOk) return DisplayPlatform::kX11;
  }
  if (!bChosen && Named(getenv("WAYLAND_DISPLAY"))) return DisplayPlatform::kWayland;
  if (pstrError != nullptr) {
    *pstrError = Named(szDisplay) ? std::string("cannot open display ") + szDisplay
                                  : "cannot open display: DISPLAY is not set";
  }
  return DisplayPlatform::kNone;
}

std::vector<std::string> WidgetArguments(int argc, char** argv, DisplayPlatform platform) {
  std::vector<std::string> vArgs;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) vArgs.emplace_back(argv[i]);
  if (platform == DisplayPlatform::kX11 && PlatformArgument(argc, argv) == nullptr &&
      !Named(getenv("QT_QPA_PLATFORM")))
    vArgs.insert(vArgs.begin() + (vArgs.empty() ? 0 : 1), {"-platform", "xcb"});
  return vArgs;
}

bool CanOpenDisplay(std::string* pstrError) {
  return CheckDisplay(nullptr, pstrError) != DisplayPlatform::kNone;
}

void DisplayCheck::Start(const char* szArgument) {
  const bool bArgument = szArgument != nullptr;
  const std::string strArgument = bArgument ? szArgument : "";
  result_.Start([bArgument, strArgument] {
    Result result;
    result.platform = CheckDisplay(bArgument ? strArgument.c_str() : nullptr, &result.strError);
    return result;
  });
}

bool DisplayCheck::Answer(std::string* pstrError) {
  if (!result_.Started()) Start();
  const Result& result = result_.Get();
  const bool bOk = result.platform != DisplayPlatform::kNone;
  if (!bOk && pstrError != nullptr) *pstrError = result.strError;
  return bOk;
}

DisplayPlatform DisplayCheck::Platform() {
  if (!result_.Started()) Start();
  return result_.Get().platform;
}

}  // namespace corvane::vantrel

/*
 * Gives RegistryStores the desktop's services. Icon indexes come from one CUseShGetFileInfo that
 * is created on first use and then shared by both icon calls. Item checks and the
 * notification-area icon go to free functions, and the tray icon always uses the toolbar's icon
 * id.
 */
#include "app/vantrel_desktop_stores.h"

#include "app/shell/useshgetfileinfo.h"

namespace corvane::vantrel {

namespace {
CUseShGetFileInfo& IconService() {
  static CUseShGetFileInfo iconService;
  return iconService;
}
}  // namespace

int32_t DesktopStores::vGetFileIconIndex(const std::string& strPath) {
  return IconService().GetFileIconIndex(strPath.c_str(), false);
}

int32_t DesktopStores::vGetProgramIconIndex(const std::string& strCommandLine) {
  return IconService().GetProgramIconIndex(strCommandLine.c_str(), false);
}

bool DesktopStores::vItemExists(const std::string& strItem, bool bCommandLine) {
  return ItemExists(strItem, bCommandLine);
}

void DesktopStores::vNotifyTrayIcon(bool bAdd, uintptr_t hWnd) {
  NotifyTrayIcon(bAdd ? kNimAdd : kNimDelete, kToolbarIconId, hWnd);
}

}  // namespace corvane::vantrel

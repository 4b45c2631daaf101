#include "app/vantrel_desktop_stores.h"

#include "app/shell/useshgetfileinfo.h"

int32_t CDesktopStores::vGetFileIconIndex(const std::string& strPath) {
  static CUseShGetFileInfo iconService;
  return iconService.GetFileIconIndex(strPath.c_str(), false);
}

void CDesktopStores::vNotifyTrayIcon(bool bAdd, uintptr_t hWnd) {
  NotifyTrayIcon(bAdd ? kNimAdd : kNimDelete, kToolbarIconId, hWnd);
}

/*
 * Passes the tool window's shell requests on to app/shell: both icon lookups share one
 * CUseShGetFileInfo, existence checks go to ItemExists, and the tray icon is added or removed
 * under kToolbarIconId.
 */
#include "app/view/desktop_shell.h"

#include "app/shell/useshgetfileinfo.h"

namespace corvane::vantrel {

namespace {
// Built on its first call and kept for the rest of the process.
CUseShGetFileInfo& IconService() {
  static CUseShGetFileInfo iconService;
  return iconService;
}
}  // namespace

int32_t DesktopShell::vGetFileIconIndex(const std::string& strPath) {
  return IconService().GetFileIconIndex(strPath.c_str(), false);
}

int32_t DesktopShell::vGetProgramIconIndex(const std::string& strCommandLine) {
  return IconService().GetProgramIconIndex(strCommandLine.c_str(), false);
}

bool DesktopShell::vItemExists(const std::string& strItem, bool bCommandLine) {
  return ItemExists(strItem, bCommandLine);
}

void DesktopShell::vNotifyTrayIcon(bool bAdd, uintptr_t hWnd) {
  NotifyTrayIcon(bAdd ? kNimAdd : kNimDelete, kToolbarIconId, hWnd);
}

}  // namespace corvane::vantrel

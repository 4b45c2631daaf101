// The tool window's private messages from other processes; see
// vantrel_channel.h.
#include "app/vantrel_channel.h"

#include "app/vantreldlg.h"

namespace corvane::vantrel {

bool IsRemoteMessage(uint32_t nMsg, uint32_t wParam) {
  if (nMsg == WM_VANTREL_TRAY) return true;
  if (nMsg >= WM_VANTREL_AUTOHIDE && nMsg <= WM_VANTREL_UNCLUTTER_WIDE) return true;
  if (nMsg == WM_COMMAND)
    return wParam >= kCmdHideShow && wParam <= kCmdOpen && wParam != kCmdUnused;
  return false;
}

intptr_t RemoteMessageLParam(uint32_t nMsg, int32_t lParam) {
  return nMsg == WM_COMMAND ? 0 : static_cast<intptr_t>(lParam);
}

}  // namespace corvane::vantrel

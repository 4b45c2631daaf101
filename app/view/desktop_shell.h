// The desktop shell's services for the tool window: icons from the shell
// icon service, whether an entry's program or document is there, and the
// notification-area icon through the installed tray host (app/shell). The
// lists and settings are RegistryStores' (app/vantrel_services.h).
//
// Threading: the icon service and the tray host are called on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/vantrel_services.h"

namespace corvane::vantrel {

class DesktopShell : public IVantrelShell {
 public:
  int32_t vGetFileIconIndex(const std::string& strPath) override;
  int32_t vGetProgramIconIndex(const std::string& strCommandLine) override;
  bool vItemExists(const std::string& strItem, bool bCommandLine) override;
  void vNotifyTrayIcon(bool bAdd, uintptr_t hWnd) override;
};

}  // namespace corvane::vantrel

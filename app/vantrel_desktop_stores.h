// The toolbar's stores on the desktop: the registry-backed lists and settings
// of RegistryStores, with icons from the shell icon service and the
// notification-area icon through the installed tray host (app/shell).
//
// Threading: as RegistryStores; the icon service and the tray host are
// called on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/vantrel_services.h"

namespace corvane::vantrel {

class DesktopStores : public RegistryStores {
 public:
  int32_t vGetFileIconIndex(const std::string& strPath) override;
  int32_t vGetProgramIconIndex(const std::string& strCommandLine) override;
  bool vItemExists(const std::string& strItem, bool bCommandLine) override;
  void vNotifyTrayIcon(bool bAdd, uintptr_t hWnd) override;
};

}  // namespace corvane::vantrel

// The real launcher and stores of the tool window; see vantrel_services.h.
#include "app/vantrel_services.h"

#include "app/stores/settings.h"
#include "platform/process.h"

int32_t CPlatformLauncher::vRunProcess(const std::string& strCommandLine, int32_t nWait) {
  return corvane::platform::RunProcess(strCommandLine.c_str(), nWait);
}

int32_t CPlatformLauncher::vShellOpen(const std::string& strFile) {
  return corvane::platform::ShellOpen(strFile.c_str());
}

std::string CPlatformLauncher::vGetModuleFileName() {
  return StartupCommandLine(false);
}

void CRegistryStores::vReadList(int32_t nList, RecentSlots* pSlots) {
  for (std::string& s : *pSlots) s.clear();
  switch (nList) {
    case 0:
      ReadRecentList(kRecentAppsPrefix, pSlots);
      break;
    case 1:
      ReadRecentList(kRecentDocsPrefix, pSlots);
      break;
    case 2:
      ReadRecentList(kFavoritesPrefix, pSlots);
      break;
    default:
      break;
  }
}

void CRegistryStores::vAddRecentApp(const std::string& strPath, const std::string& strTitle) {
  AddRecentApp(strPath.c_str(), strTitle.c_str());
}

void CRegistryStores::vAddRecentDoc(const std::string& strEntry) {
  AddRecentDoc(strEntry.c_str());
}

void CRegistryStores::vAddFavorite(const std::string& strPath, const std::string& strTitle) {
  AddFavorite(strPath.c_str(), strTitle.c_str());
}

void CRegistryStores::vRemoveRecentApp(const std::string& strPath, const std::string& strTitle) {
  RemoveRecentApp(strPath.c_str(), strTitle.c_str());
}

void CRegistryStores::vRemoveRecentDoc(const std::string& strEntry) {
  RemoveRecentDoc(strEntry.c_str());
}

void CRegistryStores::vRemoveFavorite(const std::string& strEntry) {
  RemoveFavorite(strEntry.c_str());
}

int16_t CRegistryStores::vReadTaskbarValue(const char* szName) {
  return ReadTaskbarValue(szName);
}

void CRegistryStores::vWriteTaskbarValue(const char* szName, int16_t nValue) {
  WriteTaskbarValue(szName, nValue);
}

bool CRegistryStores::vSetStartupEntry(const char* szName, const std::string& strCommandLine) {
  return SetStartupEntry(szName, strCommandLine.c_str());
}

bool CRegistryStores::vRemoveStartupEntry(const char* szName) {
  return RemoveStartupEntry(szName);
}

std::string CRegistryStores::vReadSolutionUrl() {
  char szUrl[kSettingsTextBufferSize] = {};
  ReadSolutionUrl(szUrl);
  szUrl[kSettingsTextBufferSize - 1] = '\0';
  return szUrl;
}

int32_t CRegistryStores::vGetFileIconIndex(const std::string&) {
  return 0;
}

void CRegistryStores::vNotifyTrayIcon(bool, uintptr_t) {}

#include "app/stores/settings.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/autostart.h"
#include "platform/fs.h"
#include "platform/registry.h"

namespace corvane::vantrel {

using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::RegStatus;

namespace {

// Reads the value szName of `key` as a terminated text into szBuf
// (kSettingsTextBufferSize bytes). False when it is absent or does not fit.
bool ReadText(const RegKey& key, const char* szName, char* szBuf) {
  char aData[kSettingsTextBufferSize];
  uint32_t cbData = sizeof aData;
  if (key.QueryValue(szName, nullptr, aData, &cbData) != kRegSuccess) return false;
  const void* pNul = memchr(aData, '\0', cbData);
  size_t nLength = pNul != nullptr ? static_cast<const char*>(pNul) - aData : cbData;
  if (nLength >= kSettingsTextBufferSize) return false;  // no room for the terminator
  memcpy(szBuf, aData, nLength);
  szBuf[nLength] = '\0';
  return true;
}

bool IsStartupValue(const char* szName) {
  return corvane::platform::AsciiEqualNoCase(szName, kStartupValueName);
}

// Splits the autostart command line into the program and its arguments:
// the path, or the path and "-auto" when the text ends with " -auto" and is
// not itself the name of an existing file.
std::vector<std::string> SplitStartupCommandLine(std::string_view szCommandLine) {
  constexpr std::string_view kAuto = " -auto";
  std::string strWhole(szCommandLine);
  if (szCommandLine.size() > kAuto.size() &&
      szCommandLine.substr(szCommandLine.size() - kAuto.size()) == kAuto &&
      !corvane::platform::PathExists(strWhole)) {
    return {std::string(szCommandLine.substr(0, szCommandLine.size() - kAuto.size())), "-auto"};
  }
  return {strWhole};
}

}  // namespace

int16_t ParseTaskbarNumber(const char* szText) {
  const char* p = szText;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool bNegative = false;
  if (*p == '+' || *p == '-') bNegative = *p++ == '-';
  // Unsigned arithmetic wraps instead of overflowing; only the low 16 bits
  // are kept in the end, and they do not depend on the higher ones.
  uint32_t nValue = 0;
  for (; *p >= '0' && *p <= '9'; ++p) nValue = nValue * 10u + static_cast<uint32_t>(*p - '0');
  if (bNegative) nValue = 0u - nValue;
  return static_cast<int16_t>(static_cast<uint16_t>(nValue & 0xFFFFu));
}

int16_t ReadTaskbarValue(const char* szName) {
  // One read snapshot that never waits for a writer and creates nothing: a
  // missing store or key reads as 0 like a missing value.
  corvane::platform::RegTransaction txn(RegRoot::kCurrentUser,
                                        corvane::platform::RegTxnMode::kRead);
  if (txn.status() != kRegSuccess) return 0;
  RegKey key;
  if (RegKey::Open(RegRoot::kCurrentUser, kTaskbarKey, &key) != kRegSuccess) return 0;
  char szText[kSettingsTextBufferSize];
  if (!ReadText(key, szName, szText)) return 0;
  return ParseTaskbarNumber(szText);
}

int16_t ReadTaskbarValueOr(const char* szName, int16_t nDefault) {
  corvane::platform::RegTransaction txn(RegRoot::kCurrentUser,
                                        corvane::platform::RegTxnMode::kRead);
  if (txn.status() != kRegSuccess) return nDefault;
  RegKey key;
  if (RegKey::Open(RegRoot::kCurrentUser, kTaskbarKey, &key) != kRegSuccess) return nDefault;
  char szText[kSettingsTextBufferSize];
  if (!ReadText(key, szName, szText)) return nDefault;
  return ParseTaskbarNumber(szText);
}

int32_t WriteTaskbarValue(const char* szName, int16_t nValue) {
  RegKey key;
  RegStatus nStatus = RegKey::Create(RegRoot::kCurrentUser, kTaskbarKey, &key);
  if (nStatus != kRegSuccess) return nStatus;
  char szText[8];
  int nLength = snprintf(szText, sizeof szText, "%d", static_cast<int>(nValue));
  return key.SetValue(szName, kRegSz, szText, static_cast<uint32_t>(nLength));
}

bool ReadSolutionUrl(char* szUrl) {
  static_assert(sizeof kDefaultSolutionUrl <= kSettingsTextBufferSize);
  memcpy(szUrl, kDefaultSolutionUrl, sizeof kDefaultSolutionUrl);
  // Opened for reading only: a user who may not write the machine-wide
  // store still reads the link, and a read never creates the store.
  RegKey key;
  if (RegKey::Open(RegRoot::kLocalMachine, kTaskbarKey, &key) != kRegSuccess) return false;
  return ReadText(key, "SolutionURL", szUrl);
}

bool SetStartupEntry(const char* szName, const char* szCommandLine) {
  RegKey key;
  if (RegKey::Create(RegRoot::kCurrentUser, kRunKey, &key) != kRegSuccess) return false;
  const uint32_t cbData = static_cast<uint32_t>(strlen(szCommandLine));
  if (key.SetValue(szName, kRegSz, szCommandLine, cbData) != kRegSuccess) return false;
  key.Close();
  if (!IsStartupValue(szName)) return true;
  return corvane::platform::WriteAutostartEntry(kStartupDesktopId, "Lumora Toolbar",
                                                SplitStartupCommandLine(szCommandLine)) == 0;
}

bool RemoveStartupEntry(const char* szName) {
  if (IsStartupValue(szName)) corvane::platform::RemoveAutostartEntry(kStartupDesktopId);
  RegKey key;
  if (RegKey::Create(RegRoot::kCurrentUser, kRunKey, &key) != kRegSuccess) return false;
  return key.DeleteValue(szName) == kRegSuccess;
}

std::string StartupCommandLine(bool bAuto) {
  std::string strLine = corvane::platform::SelfExecutablePath();
  if (bAuto) strLine += " -auto";
  return strLine;
}

}  // namespace corvane::vantrel

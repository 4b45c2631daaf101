/*
 * Implements palladin::ConfigRegistry over the registry store under the current user. Reads open
 * the key without creating it through OpenForReading, which turns the store's status into kOk,
 * kNoKey or kFailed. Writes create the key when needed. DWORD values are kept as four
 * little-endian bytes, and texts as REG_SZ with their terminator.
 */
#include "platform/config_registry.h"

#include <string.h>

#include <vector>

#include "platform/registry.h"

namespace corvane::platform {

namespace {

using palladin::ConfigRegistry;

int OpenForReading(const char* szKey, RegKey* pKey) {
  if (szKey == nullptr) return ConfigRegistry::kFailed;
  RegStatus status = RegKey::Open(RegRoot::kCurrentUser, szKey, pKey, false);
  if (status == kRegSuccess) return ConfigRegistry::kOk;
  // Only a missing key is kNoKey; every other failure of the store is kFailed.
  return status == kRegFileNotFound ? ConfigRegistry::kNoKey : ConfigRegistry::kFailed;
}

}  // namespace

int StoreConfigRegistry::QueryDword(const char* szKey, const char* szName, uint32_t* pulValue) {
  RegKey key;
  int nStatus = OpenForReading(szKey, &key);
  if (nStatus != kOk) return nStatus;
  // The key is opened before the arguments are checked, so a missing key reports kNoKey even for a
  // null name.
  if (szName == nullptr || pulValue == nullptr) return kFailed;
  uint32_t nType = 0;
  uint8_t rgb[4];
  uint32_t cb = sizeof rgb;
  RegStatus status = key.QueryValue(szName, &nType, rgb, &cb);
  // kRegMoreData means the value is larger than four bytes, which counts as no usable DWORD.
  if (status == kRegFileNotFound || status == kRegMoreData) return kNoValue;
  if (status != kRegSuccess) return kFailed;
  // Little-endian: bytes 01 02 00 00 give 0x201 = 513.
  if (nType != kRegDword || cb != sizeof rgb) return kNoValue;
  *pulValue = static_cast<uint32_t>(rgb[0]) | (static_cast<uint32_t>(rgb[1]) << 8) |
              (static_cast<uint32_t>(rgb[2]) << 16) | (static_cast<uint32_t>(rgb[3]) << 24);
  return kOk;
}

int StoreConfigRegistry::QueryText(const char* szKey, const char* szName, std::string* pstrValue) {
  RegKey key;
  int nStatus = OpenForReading(szKey, &key);
  if (nStatus != kOk) return nStatus;
  if (szName == nullptr || pstrValue == nullptr) return kFailed;
  uint32_t nType = 0;
  std::vector<uint8_t> vecData;
  RegStatus status = key.QueryValue(szName, &nType, &vecData);
  if (status == kRegFileNotFound) return kNoValue;
  if (status != kRegSuccess) return kFailed;
  if (nType != kRegSz && nType != kRegExpandSz) return kNoValue;
  const char* pc = reinterpret_cast<const char*>(vecData.data());
  // The text stops at the first zero byte, or at the end of the data when there is none, so an
  // unterminated value is still read whole.
  size_t n = vecData.empty() ? 0 : strnlen(pc, vecData.size());
  pstrValue->assign(pc == nullptr ? "" : pc, n);
  return kOk;
}

int StoreConfigRegistry::SetDword(const char* szKey, const char* szName, uint32_t ulValue) {
  if (szKey == nullptr || szName == nullptr) return kFailed;
  RegKey key;
  if (RegKey::Create(RegRoot::kCurrentUser, szKey, &key) != kRegSuccess) return kFailed;
  const uint8_t rgb[4] = {static_cast<uint8_t>(ulValue), static_cast<uint8_t>(ulValue >> 8),
                          static_cast<uint8_t>(ulValue >> 16), static_cast<uint8_t>(ulValue >> 24)};
  return key.SetValue(szName, kRegDword, rgb, sizeof rgb) == kRegSuccess ? kOk : kFailed;
}

int StoreConfigRegistry::SetText(const char* szKey, const char* szName, const char* szValue) {
  if (szKey == nullptr || szName == nullptr) return kFailed;
  // A null value is stored as the empty text.
  if (szValue == nullptr) szValue = "";
  RegKey key;
  if (RegKey::Create(RegRoot::kCurrentUser, szKey, &key) != kRegSuccess) return kFailed;
  // The byte count includes the terminator.
  size_t n = strlen(szValue) + 1;
  if (n > UINT32_MAX) return kFailed;
  return key.SetValue(szName, kRegSz, szValue, static_cast<uint32_t>(n)) == kRegSuccess ? kOk
                                                                                        : kFailed;
}

}  // namespace corvane::platform

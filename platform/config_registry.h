// The library's settings registry over the registry store: a
// palladin::ConfigRegistry whose keys are paths under HKEY_CURRENT_USER of
// the store (platform/registry.h). A program that wants the library's
// settings to follow the registry installs one before it creates its first
// palladin::ConfigData or ConfigReader:
//
//   static corvane::platform::StoreConfigRegistry cfgreg;
//   palladin::ConfigRegistry::_set_pcfgregThe(&cfgreg);
//
// Every operation opens its key, reads or writes one value and closes the
// key again; nothing is cached, so values another process changes are seen
// at the next read.
//
// Ownership: no state; the installer keeps the object alive while it is
// installed. Threading: any thread (the store is thread-safe).
#pragma once

#include <stdint.h>

#include <string>

#include <palladin/baseobj/confdat.h>

namespace corvane::platform {

class StoreConfigRegistry : public palladin::ConfigRegistry {
 public:
  // kNoValue also for a value that is not REG_DWORD of 4 bytes.
  int QueryDword(const char* szKey, const char* szName, uint32_t* pulValue) override;
  // kNoValue also for a value that is not REG_SZ or REG_EXPAND_SZ; the text
  // ends at the first zero byte.
  int QueryText(const char* szKey, const char* szName, std::string* pstrValue) override;
  int SetDword(const char* szKey, const char* szName, uint32_t ulValue) override;
  int SetText(const char* szKey, const char* szName, const char* szValue) override;
};

}  // namespace corvane::platform

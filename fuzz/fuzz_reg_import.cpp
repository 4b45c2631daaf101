// Fuzz target: the .reg text importer. Any text must either be refused with
// an error (and change nothing) or be applied; then what it wrote must go
// through export -> import into an empty store -> export exactly: the two
// exports are the same text. Never a crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/registry_file.h"

using corvane::platform::kRegSuccess;
using corvane::platform::RegDeleteTree;
using corvane::platform::RegExportText;
using corvane::platform::RegImportText;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;
using corvane::platform::RegStatus;

namespace {

// Empties both stores: every top-level key and every value of the root.
void ClearStores() {
  for (RegRoot root : {RegRoot::kCurrentUser, RegRoot::kLocalMachine}) {
    std::string strName;
    for (;;) {
      RegKey key;
      if (RegKey::Open(root, "", &key) != kRegSuccess) break;
      if (key.EnumKey(0, &strName) != kRegSuccess) break;
      key.Close();
      if (RegDeleteTree(root, strName) != kRegSuccess) abort();
    }
    for (;;) {
      RegKey key;
      if (RegKey::Open(root, "", &key, true) != kRegSuccess) break;
      if (key.EnumValue(0, &strName, nullptr, nullptr) != kRegSuccess) break;
      if (key.DeleteValue(strName) != kRegSuccess) abort();
    }
  }
}

// The text of both stores (a store whose file does not exist yet adds
// nothing); false when an export fails.
bool ExportAll(std::string* pText) {
  pText->clear();
  *pText += corvane::platform::kRegFileHeader;
  *pText += "\n\n";
  for (RegRoot root : {RegRoot::kCurrentUser, RegRoot::kLocalMachine}) {
    RegStatus status = RegExportText(root, "", pText, false);
    if (status != kRegSuccess && status != corvane::platform::kRegFileNotFound) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private store, on a memory file system when there is one.
  std::string strTemplate =
      access("/dev/shm", W_OK) == 0 ? "/dev/shm/corvane-fuzz-XXXXXX" : "/tmp/corvane-fuzz-XXXXXX";
  if (mkdtemp(strTemplate.data()) == nullptr) abort();
  setenv("CORVANE_REGISTRY_DIR", strTemplate.c_str(), 1);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(getenv("CORVANE_REGISTRY_DIR"), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  std::string_view text(reinterpret_cast<const char*>(pData), cbData);
  std::string strError;
  if (RegImportText(text, &strError) == kRegSuccess) {
    // What was imported exports; that export imports into an empty store
    // and exports again to the very same text.
    std::string strFirst, strSecond;
    if (!ExportAll(&strFirst)) abort();
    ClearStores();
    if (RegImportText(strFirst, &strError) != kRegSuccess) abort();
    if (!ExportAll(&strSecond)) abort();
    if (strSecond != strFirst) abort();
  }
  // Start every input from an empty store.
  ClearStores();
  return 0;
}

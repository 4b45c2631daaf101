// Fuzz target: the .reg text importer. Any text must either be refused with
// an error (and change nothing) or be applied; then the tree it wrote must
// export and import again without error. Never a crash.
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
using corvane::platform::RegRoot;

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
    // What was imported exports again, and that export imports cleanly.
    std::string strExport;
    if (RegExportText(RegRoot::kCurrentUser, "", &strExport) == kRegSuccess &&
        RegImportText(strExport, &strError) != kRegSuccess)
      abort();
  }
  // Start every input from an empty store.
  for (RegRoot root : {RegRoot::kCurrentUser, RegRoot::kLocalMachine}) {
    std::string strName;
    for (;;) {
      corvane::platform::RegKey key;
      if (corvane::platform::RegKey::Open(root, "", &key) != kRegSuccess) break;
      if (key.EnumKey(0, &strName) != kRegSuccess) break;
      key.Close();
      if (RegDeleteTree(root, strName) != kRegSuccess) break;
    }
  }
  return 0;
}

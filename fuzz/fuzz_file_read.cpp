// The bounded reader of small files: any bytes in a file and any limit give
// the file's text whole when it fits (kOk) and its first bytes up to the
// limit otherwise (kTooLarge), never more and never a read past the limit.
// The first two bytes of the input are the limit, the rest the file.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_read.h"

namespace {

// The file the inputs are written to, under $TMPDIR (or /tmp): made at the
// first input, removed when the process ends.
const std::string& ScratchPath() {
  static const std::string* pstrPath = [] {
    const char* szBase = getenv("TMPDIR");
    auto* pstr =
        new std::string(std::string(szBase && *szBase ? szBase : "/tmp") + "/fuzz-read-XXXXXX");
    const int fd = mkstemp(pstr->data());
    if (fd < 0) abort();
    close(fd);
    atexit([] { unlink(ScratchPath().c_str()); });
    return pstr;
  }();
  return *pstrPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  if (cb < 2) return 0;
  const size_t nMax = static_cast<size_t>(pData[0]) | static_cast<size_t>(pData[1]) << 8;
  const std::string_view svFile(reinterpret_cast<const char*>(pData) + 2, cb - 2);
  FILE* pFile = fopen(ScratchPath().c_str(), "wb");
  if (pFile == nullptr) abort();
  if (!svFile.empty() && fwrite(svFile.data(), 1, svFile.size(), pFile) != svFile.size()) abort();
  fclose(pFile);

  std::string strText = "left over";
  int64_t nMtimeUs = 0;
  int nErrno = -1;
  const corvane::platform::FileReadResult result =
      corvane::platform::ReadFileBounded(ScratchPath(), nMax, &strText, &nMtimeUs, &nErrno);
  if (nErrno != 0 || nMtimeUs <= 0) __builtin_trap();
  if (svFile.size() <= nMax) {
    if (result != corvane::platform::FileReadResult::kOk || strText != svFile) __builtin_trap();
  } else {
    if (result != corvane::platform::FileReadResult::kTooLarge || strText != svFile.substr(0, nMax))
      __builtin_trap();
  }
  return 0;
}

// Desktop entry texts read for their Name, and entry left parts checked for
// programs: any bytes must give an answer, never a crash or a read past the
// input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/local_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cb) {
  const std::string_view sv(reinterpret_cast<const char*>(pData), cb);
  const std::string strName = DesktopEntryName(sv);
  // The name is one trimmed line taken from the input.
  if (strName.find('\n') != std::string::npos || strName.size() > cb) __builtin_trap();
  // As a list entry's left part (entries hold at most 255 bytes). Only
  // looks at the file system; starts nothing.
  if (cb <= 255) {
    LocalProgram program;
    if (FindLocalProgram(sv, &program) && program.strFile.empty()) __builtin_trap();
  }
  return 0;
}

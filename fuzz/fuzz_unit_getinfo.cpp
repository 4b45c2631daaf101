// UnitGetInfo over a fuzzed unit text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  std::string str(reinterpret_cast<const char*>(pb), n);
  // Only FWError is caught, so any other exception escapes the target and stops the run.
  try {
    // The c_str() text ends at the first NUL byte, so UnitGetInfo never sees any bytes after it.
    CPString strInfo = UnitGetInfo(CPString(str.c_str()));
    (void)strInfo.Length();
  } catch (const FWError&) {
  }
  return 0;
}

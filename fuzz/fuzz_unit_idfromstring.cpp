// IdFromString over a fuzzed unit text: an identifier, 0, or FWError.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  std::string str(reinterpret_cast<const char*>(pb), n);
  CPString strText(str.c_str());
  try {
    const unsigned long ulId = IdFromString(strText);
    if ((ulId & 0xC0000000ul) != 0) __builtin_trap();  // bits 30 and 31 are 0
    if (ulId != 0 && static_cast<unsigned long>(CUnitId(ulId)) != ulId) __builtin_trap();
  } catch (const FWError&) {
  }
  (void)xIdFromString(strText);
  return 0;
}

// TranslateFromQuennix over a fuzzed text, on an empty unit string and on
// one with units, with a value from the input's first 8 bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>
#include <palladin/omdiunit/cunitid.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  Exception::_set_bDisableMessageBoxes(1);
  double dbValue = 1.0;
  if (n >= sizeof dbValue) {
    memcpy(&dbValue, pb, sizeof dbValue);
    pb += sizeof dbValue;
    n -= sizeof dbValue;
  }
  std::string str(reinterpret_cast<const char*>(pb), n);
  UnitString empty, inch("in");
  CPString strOut;
  try {
    (void)empty.TranslateFromQuennix(str.c_str(), &strOut, dbValue);
  } catch (const FWError&) {
  }
  try {
    (void)inch.TranslateFromQuennix(str.c_str(), &strOut, dbValue);
  } catch (const FWError&) {
  }
  return 0;
}

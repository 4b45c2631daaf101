// Convert between two fuzzed unit texts (split at the first newline) and a
// value taken from the input's first 8 bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  double dbValue = 1.0;
  if (n >= sizeof dbValue) {
    memcpy(&dbValue, pb, sizeof dbValue);
    pb += sizeof dbValue;
    n -= sizeof dbValue;
  }
  std::string str(reinterpret_cast<const char*>(pb), n);
  const size_t nSplit = str.find('\n');
  const std::string strFrom = str.substr(0, nSplit);
  const std::string strTo = nSplit == std::string::npos ? std::string() : str.substr(nSplit + 1);
  CPString from(strFrom.c_str()), to(strTo.c_str());
  try {
    (void)Convert(dbValue, from, to, 0);
  } catch (const FWError&) {
  }
  try {
    (void)Convert(dbValue, from, to, 1);
    (void)ConvertToSI(dbValue, from, 0);
    (void)ConvertFromSI(dbValue, to, 0);
  } catch (const FWError&) {
  }
  (void)RoundConverted(dbValue);
  return 0;
}

// The unit-preferences reader over fuzzed bytes, then a lookup of display
// units in what it read.
#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  Exception::_set_bDisableMessageBoxes(1);
  static UnitPreferences* pprefs = new UnitPreferences;
  (void)pprefs->ReadPreferencesText(reinterpret_cast<const char*>(pb), n, 0);
  UnitString kpa("kPa");
  CPString strOut;
  int16_t nDecimals;
  (void)pprefs->GetUnitPreference(500.0, &kpa, &strOut, &nDecimals, nullptr);
  (void)pprefs->GetUnitPreference(-1.0, &kpa, &strOut, &nDecimals, "P");
  return 0;
}

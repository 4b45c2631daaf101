// Convert between two fuzzed unit texts (split at the first newline) and a
// value taken from the input's first 8 bytes. The first text also goes
// through a UnitString's kept base-unit conversions (ToBase, FromBase, and
// their inline form through CurrentKept), which must give ConvertTo's
// double bit for bit; a difference stops the run.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>
#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

namespace {

uint64_t Bits(double db) {
  uint64_t ul = 0;
  memcpy(&ul, &db, sizeof ul);
  return ul;
}

// The kept conversions of the unit text against ConvertTo, both ways, both
// delta flags, twice (made on first use, then kept).
void CheckKept(const char* szUnit, double dbValue) {
  UnitString unit(szUnit);
  if (unit.Length() == 0) return;
  for (int nRound = 0; nRound < 2; ++nRound) {
    for (short bDelta = 0; bDelta < 2; ++bDelta) {
      double dbTo = 0.0, dbFrom = 0.0;
      try {
        UnitString fresh(szUnit);
        UnitString* pbase = fresh.BaseUnits();
        if (pbase == nullptr) return;
        const bool bSelf = pbase == &fresh;
        const bool bSame = bSelf || strcmp(pbase->_get_szBuffer(), fresh._get_szBuffer()) == 0;
        dbTo = bSame ? dbValue
                     : fresh.ConvertTo(static_cast<CPString*>(pbase), dbValue, nullptr, bDelta);
        dbFrom = bSame ? dbValue : pbase->ConvertTo(&fresh, dbValue, nullptr, bDelta);
        if (bSelf) pbase->Release();
      } catch (const Exception&) {
        return;
      }
      double dbKept = 0.0;
      if (unit.ToBase(dbValue, bDelta != 0, &dbKept) && Bits(dbKept) != Bits(dbTo)) abort();
      if (unit.FromBase(dbValue, bDelta != 0, &dbKept) && Bits(dbKept) != Bits(dbFrom)) abort();
      if (const UnitBaseKept* pk = unit.CurrentKept()) {
        if (pk->Convert(bDelta, dbValue, &dbKept) && Bits(dbKept) != Bits(dbTo)) abort();
        if (pk->Convert(2 + bDelta, dbValue, &dbKept) && Bits(dbKept) != Bits(dbFrom)) abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Exception::_set_bDisableMessageBoxes(1);
  UnitString::LoadUnitPreferences("/nonexistent/unitprefs.xml", nullptr, 0);
  return 0;
}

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
  if (strFrom.size() <= 64 && strFrom.find('\0') == std::string::npos)
    CheckKept(strFrom.c_str(), dbValue);
  return 0;
}

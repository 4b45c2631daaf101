// The user-unit file reader over fuzzed bytes; the units read are then
// looked up and converted through the tables.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <palladin/omdiunit/cuserunit.h>
#include <palladin/omdiunit/unitcol.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  // Through the file path of UnitInitialize, as the library reads it.
  FILE* pf = fmemopen(const_cast<uint8_t*>(pb), n, "r");
  if (pf == nullptr) return 0;
  try {
    ReadUserUnits(pf);
  } catch (const FWError&) {
  }
  fclose(pf);
  for (uint32_t i = 0; i < CUserUnit::_get_nCount(); ++i) {
    CUserUnit* p = CUserUnit::_get_pAt(i);
    (void)p->GetWhat()->Length();
    (void)p->GetName()->Length();
    if (p->GetFactor() == 0.0) __builtin_trap();
  }
  (void)UserDimensionName();
  (void)StringFromId(0x10000001);
  ClearUserUnits();
  return 0;
}

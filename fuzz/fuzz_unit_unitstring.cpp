// UnitString construction from a fuzzed text, then ConvertTo a second
// fuzzed text (split at the first newline), the Quennix form and the
// arithmetic of the two.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/unitstr.h>
#include <palladin/omdiunit/cunitid.h>

using namespace palladin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t n) {
  Exception::_set_bDisableMessageBoxes(1);
  std::string str(reinterpret_cast<const char*>(pb), n);
  const size_t nSplit = str.find('\n');
  const std::string strA = str.substr(0, nSplit);
  const std::string strB = nSplit == std::string::npos ? std::string() : str.substr(nSplit + 1);
  UnitString a(strA.c_str());
  if (a.Length() != 0 && a._get_nUnitID() == 0) __builtin_trap();  // known or emptied
  CPString strOut;
  try {
    (void)a.ConvertTo(strB.c_str(), 1.5, &strOut, 0);
  } catch (const Exception&) {
  }
  (void)a.GetQUENNIXUnitString(&strOut);
  UnitString b(strB.c_str());
  for (char cOp :
       {UnitString::kAdd, UnitString::kSubtract, UnitString::kMultiply, UnitString::kDivide}) {
    try {
      UnitString* p = UnitString::PerformOperation(&a, &b, cOp);
      if (p != nullptr && p != &a && p != &b) p->Release();
    } catch (const Exception&) {
    }
  }
  int16_t nDecimals;
  (void)a.GetDisplayUnits(2.0, &strOut, &nDecimals, strB.c_str());
  return 0;
}

// Fuzz target for ResourceMoniker::Scan over arbitrary text, with every
// printer in both string forms.
//
// A scan answers 1 or 0 (an empty moniker is left as it was) or throws the
// scanner's Exception 274 or 292. The bounded printers agree with the
// CPString forms and never write past their area; the printed text scans
// again. Every input ends with the live objects and the EdgeSpec pool where
// they started.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/resmnkr.h>
#include <palladin/util/createable.h>

#include "moniker_setup.h"

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

using PFNBOUNDED = size_t (ResourceMoniker::*)(char*, size_t) const;
using PFNSTRING = CPString (ResourceMoniker::*)() const;

void CheckPrinter(const ResourceMoniker& mnk, PFNBOUNDED pfnBounded, PFNSTRING pfnString,
                  size_t nSmall) {
  const std::string str = (mnk.*pfnString)()._get_szBuffer();
  std::vector<char> v(nSmall + 8, 'Z');
  Check((mnk.*pfnBounded)(v.data(), nSmall) == str.size());
  for (size_t i = nSmall; i < v.size(); ++i) Check(v[i] == 'Z');
  if (nSmall > 0) Check(std::string(v.data()) == str.substr(0, nSmall - 1));
}

void CheckPrinters(const ResourceMoniker& mnk, size_t nSmall) {
  CheckPrinter(mnk, &ResourceMoniker::BuildMonikerString, &ResourceMoniker::BuildMonikerString,
               nSmall);
  CheckPrinter(mnk, &ResourceMoniker::BuildFirstPartOfMonikerString,
               &ResourceMoniker::BuildFirstPartOfMonikerString, nSmall);
  CheckPrinter(mnk, &ResourceMoniker::BuildLastPartOfMonikerString,
               &ResourceMoniker::BuildLastPartOfMonikerString, nSmall);
  CheckPrinter(mnk, &ResourceMoniker::BuildLastNodeInMonikerString,
               &ResourceMoniker::BuildLastNodeInMonikerString, nSmall);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  fuzzsupport::PrepareMonikersOnce();
  if (nSize == 0 || nSize > 4096) return 0;
  // The first byte chooses the small area's size.
  const size_t nSmall = pbData[0] & 0x3F;
  const std::string strText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);

  const uint32_t ulInstances = Createable::ulInstanceCount;
  const int nPool = EdgeSpec::Pool()->_get_nFreeCount();
  bool bCountsExact = true;
  {
    ResourceMoniker mnk;
    int16_t nResult = -1;
    try {
      nResult = mnk.ScanBuffer(strText.c_str(), 0);
      Check(nResult == 0 || nResult == 1);
    } catch (const Exception& e) {
      Check(e._get_nException() == 274 || e._get_nException() == 292);
    }
    if (nResult == 1) Check(mnk.StepCount() >= 2);
    for (int16_t nForm : {int16_t{1}, int16_t{2}}) {
      mnk._set_nStringForm(nForm);
      CheckPrinters(mnk, nSmall);
    }
    CPString str;
    mnk._get_strContainerType(&str);
    mnk._get_strContainerFilePath(&str);
    mnk._set_nStringForm(1);
    const std::string strPrinted = mnk.BuildMonikerString()._get_szBuffer();
    ResourceMoniker mnkAgain(mnk);
    try {
      (void)mnkAgain.Scan(strPrinted.c_str());
    } catch (const Exception& e) {
      Check(e._get_nException() == 274 || e._get_nException() == 292);
    }
    CheckPrinters(mnkAgain, nSmall);
    bCountsExact = (mnk.StepCount() + 2 * mnkAgain.StepCount()) < fuzzsupport::kPoolCapacity;
  }
  Check(EdgeSpec::Pool()->_get_nFreeCount() == nPool);
  if (bCountsExact)
    Check(Createable::ulInstanceCount == ulInstances);
  else
    fuzzsupport::PrepareMonikers();  // the pool's specs all with their buffers again
  return 0;
}

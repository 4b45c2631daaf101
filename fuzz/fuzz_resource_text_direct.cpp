// Fuzz target comparing the two readers of ResourceMoniker::Scan: every
// text is scanned with the direct reader of the common form on and off
// (then only the scanner reads), into a moniker that is empty or already
// holds steps.
//
// Both give the same answer (1, 0 or the same Exception code), the same
// steps (type, name, index and flags of each) and the same printed text.
// Every input ends with the live objects and the EdgeSpec pool where they
// started.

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

struct Step {
  long nType;
  std::string strName;
  int32_t nDX;
  int16_t bDirect;
  bool operator==(const Step& s) const {
    return nType == s.nType && strName == s.strName && nDX == s.nDX && bDirect == s.bDirect;
  }
};

struct Outcome {
  int nResult;  // 0 or 1, or -(Exception code)
  std::vector<Step> vSteps;
  std::string strPrinted;
  std::string strLastPart;
  bool operator==(const Outcome& o) const {
    return nResult == o.nResult && vSteps == o.vSteps && strPrinted == o.strPrinted &&
           strLastPart == o.strLastPart;
  }
};

Outcome ScanWith(const std::string& strText, bool bDirect, bool bFilled) {
  ResourceMoniker::_set_bDirectScan(bDirect);
  Outcome o;
  ResourceMoniker mnk;
  if (bFilled) (void)mnk.Scan("[archive@work:old.par]x:\\old\\steps");
  try {
    o.nResult = mnk.Scan(strText.c_str());
  } catch (const Exception& e) {
    o.nResult = -e._get_nException();
  }
  mnk.ForEachStep(
      [](void* pvStep, void* pvOut) {
        auto* pes = static_cast<EdgeSpec*>(pvStep);
        const char* sz = pes->_get_szName();
        static_cast<std::vector<Step>*>(pvOut)->push_back(
            {pes->_get_nType(), sz != nullptr ? sz : "", pes->_get_nDX(), pes->_get_bDirectSpec()});
      },
      &o.vSteps, 0);
  o.strPrinted = mnk.BuildMonikerString()._get_szBuffer();
  o.strLastPart = mnk.BuildLastPartOfMonikerString()._get_szBuffer();
  ResourceMoniker::_set_bDirectScan(true);
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  fuzzsupport::PrepareMonikersOnce();
  if (nSize == 0 || nSize > 4096) return 0;
  // The first byte chooses an empty or a filled moniker.
  const bool bFilled = (pbData[0] & 1) != 0;
  const std::string strText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);

  const uint32_t ulInstances = Createable::ulInstanceCount;
  const int nPool = EdgeSpec::Pool()->_get_nFreeCount();
  const Outcome oDirect = ScanWith(strText, true, bFilled);
  const Outcome oScanner = ScanWith(strText, false, bFilled);
  Check(oDirect == oScanner);
  Check(EdgeSpec::Pool()->_get_nFreeCount() == nPool);
  if (oDirect.vSteps.size() + 8 < static_cast<size_t>(fuzzsupport::kPoolCapacity))
    Check(Createable::ulInstanceCount == ulInstances);
  else
    fuzzsupport::PrepareMonikers();
  return 0;
}

// Fuzz target for PalladinMoniker: Scan (and ScanPath) of arbitrary text,
// printing in both string forms into bounded areas, and a rescan of the
// printed text.
//
// A scan either answers 1 or throws one of the scanning codes (214, 270,
// 271, 274, 292), and reads the text as the scanner alone does (common
// texts are read without it). When every step name is a plain word, the printed text
// scans back to the same steps and prints the same again. The bounded
// printers agree with the CPString forms and never write past their area.
// Every input ends with the live objects and the EdgeSpec pool where they
// started.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/mnkr.h>
#include <palladin/util/createable.h>

#include "moniker_setup.h"

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

bool IsScanCode(int16_t n) {
  return n == 214 || n == 270 || n == 271 || n == 274 || n == 292;
}

// A name that scans back as one word: a letter first, then letters,
// digits, '_' and the word characters of Scan (no backslash, which starts
// an escape); ':' too for an item in square brackets.
bool IsPlainName(const char* sz, bool bColon) {
  if (sz == nullptr || !((sz[0] >= 'a' && sz[0] <= 'z') || (sz[0] >= 'A' && sz[0] <= 'Z')))
    return false;
  for (const char* pc = sz; *pc != '\0'; ++pc) {
    const char c = *pc;
    const bool bWord =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        (c != '\0' && strchr("/!@#$%^&*()-={}`~+|?;., ", c) != nullptr) || (bColon && c == ':');
    if (!bWord) return false;
  }
  return true;
}

struct Step {
  long nType;
  std::string strName;
  int32_t nDX;
  bool operator==(const Step& s) const {
    return nType == s.nType && (nType == 2 ? nDX == s.nDX : strName == s.strName);
  }
};

std::vector<Step> StepsOf(const PMoniker& mnk) {
  std::vector<Step> v;
  mnk.ForEachStep(
      [](void* pvStep, void* pvOut) {
        auto* pes = static_cast<EdgeSpec*>(pvStep);
        static_cast<std::vector<Step>*>(pvOut)->push_back(
            {pes->_get_nType(), pes->_get_szName(), pes->_get_nDX()});
      },
      &v, 0);
  return v;
}

bool AllPlain(const PalladinMoniker& mnk) {
  bool bPlain = true;
  long n = 0;
  const bool bSquareItem = mnk._get_bItemIndirection() == 1;
  for (const Step& s : StepsOf(mnk)) {
    if (s.nType == 1 && !(n == 0 && s.strName.empty()) &&
        !IsPlainName(s.strName.c_str(), n == 0 && bSquareItem))
      bPlain = false;
    ++n;
  }
  return bPlain;
}

// Prints in every form and checks the bounded forms against the CPString
// forms.
std::string PrintChecked(const PalladinMoniker& mnk, size_t nSmall) {
  const std::string str = mnk.BuildMonikerString()._get_szBuffer();
  const std::string strFirst = mnk.BuildFirstPartOfMonikerString()._get_szBuffer();
  const std::string strLast = mnk.BuildLastPartOfMonikerString()._get_szBuffer();
  Check(str == strFirst + strLast || mnk._get_pstrCachedMoniker() != nullptr);
  std::vector<char> v(nSmall + 8, 'Z');
  const size_t n = mnk.BuildMonikerString(v.data(), nSmall);
  Check(n == str.size());
  for (size_t i = nSmall; i < v.size(); ++i) Check(v[i] == 'Z');
  if (nSmall > 0) Check(std::string(v.data()) == str.substr(0, nSmall - 1));
  return str;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  fuzzsupport::PrepareMonikersOnce();
  if (nSize == 0 || nSize > 4096) return 0;
  // The first byte chooses Scan or ScanPath and the small area's size.
  const uint8_t bOptions = pbData[0];
  const std::string strText(reinterpret_cast<const char*>(pbData + 1), nSize - 1);
  const bool bPathForm = (bOptions & 1) != 0;
  const size_t nSmall = bOptions >> 2;

  const uint32_t ulInstances = Createable::ulInstanceCount;
  const int nPool = EdgeSpec::Pool()->_get_nFreeCount();
  bool bCountsExact = true;
  {
    PalladinMoniker mnk;
    int16_t nCode = 0;
    try {
      Check((bPathForm ? mnk.ScanPath(strText.c_str()) : mnk.Scan(strText.c_str())) == 1);
    } catch (const Exception& e) {
      nCode = e._get_nException();
      Check(IsScanCode(nCode));
    }
    // At most six monikers of this size live at once below.
    bCountsExact = mnk.StepCount() * 6 < fuzzsupport::kPoolCapacity;
    // The scanner alone reads the text the same way.
    {
      PalladinMoniker mnkScanner;
      int16_t nCodeScanner = 0;
      PalladinMoniker::_set_bDirectScan(false);
      try {
        (void)(bPathForm ? mnkScanner.ScanPath(strText.c_str()) : mnkScanner.Scan(strText.c_str()));
      } catch (const Exception& e) {
        nCodeScanner = e._get_nException();
      }
      PalladinMoniker::_set_bDirectScan(true);
      Check(nCodeScanner == nCode);
      if (nCode == 0) {
        Check(StepsOf(mnkScanner) == StepsOf(mnk));
        Check(mnkScanner._get_bItemSpecified() == mnk._get_bItemSpecified());
        Check(mnkScanner._get_bItemIndirection() == mnk._get_bItemIndirection());
        Check(mnkScanner._get_bFetchItemHandle() == mnk._get_bFetchItemHandle());
        for (long l = 0; l < mnk.StepCount(); ++l) {
          const EdgeSpec* pes = mnk.GetEdgeSpec(static_cast<int16_t>(l));
          const EdgeSpec* pesScanner = mnkScanner.GetEdgeSpec(static_cast<int16_t>(l));
          Check(pes->_get_nRelationType() == pesScanner->_get_nRelationType());
          Check(strcmp(pes->_get_szSupplemental(), pesScanner->_get_szSupplemental()) == 0);
        }
      }
    }
    if (nCode == 0) {
      for (int16_t nForm : {int16_t{2}, int16_t{1}}) {
        mnk._set_nStringForm(nForm);
        (void)PrintChecked(mnk, nSmall);
      }
      mnk._set_nStringForm(2);
      const std::string strPrinted = PrintChecked(mnk, nSmall);
      PalladinMoniker mnkCopy(mnk);
      Check(StepsOf(mnkCopy) == StepsOf(mnk));
      if (!bPathForm && mnk.StepCount() > 0 && AllPlain(mnk)) {
        PalladinMoniker mnkAgain;
        Check(mnkAgain.Scan(strPrinted.c_str()) == 1);
        Check(StepsOf(mnkAgain) == StepsOf(mnk));
        Check(PrintChecked(mnkAgain, nSmall) == strPrinted);
      }
      PalladinMoniker mnkJoined;
      mnkJoined.Concat(&mnk);
      mnkJoined.Concat(&mnkJoined);
      (void)PrintChecked(mnkJoined, nSmall);
    }
  }
  Check(EdgeSpec::Pool()->_get_nFreeCount() == nPool);
  if (bCountsExact)
    Check(Createable::ulInstanceCount == ulInstances);
  else
    fuzzsupport::PrepareMonikers();  // the pool's specs all with their buffers again
  return 0;
}

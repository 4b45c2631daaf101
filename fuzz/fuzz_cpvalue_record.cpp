// Fuzz target for the CPValue byte record reader (operator>>), and for the
// writer on what it read.
//
// The input is read into a value that already holds something. A refused
// record must leave that value exactly as it was; an accepted one must be
// written, read back and written again to the same bytes, and print as an
// expression and a display string within the reported lengths.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/cpval.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

std::string Write(const CPValue& val) {
  std::ostringstream os;
  os << val;
  return os.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  const std::string strIn(reinterpret_cast<const char*>(pbData), nSize);

  CPValue* pval = new CPValue();
  pval->AddRef();
  pval->SetFromString("7|s(Keep)");
  pval->_set_szName("keep");
  const std::string strBefore = Write(*pval);
  std::istringstream is(strIn);
  bool bRead = true;
  try {
    is >> *pval;
  } catch (const Exception& e) {
    Check(e._get_nException() == 401 || e._get_nException() == 402);
    bRead = false;
  }
  if (!bRead) {
    Check(Write(*pval) == strBefore);
    Check(pval->_get_szPurpose() != nullptr && strcmp(pval->_get_szPurpose(), "Keep") == 0);
    pval->Release();
    return 0;
  }

  // What was read writes, reads back and writes the same bytes again.
  std::string strOut;
  try {
    strOut = Write(*pval);
  } catch (const Exception&) {
    __builtin_trap();  // the reader takes no tree the writer refuses
  }
  CPValue* pvalAgain = new CPValue();
  pvalAgain->AddRef();
  std::istringstream isAgain(strOut);
  try {
    isAgain >> *pvalAgain;
  } catch (const Exception&) {
    __builtin_trap();
  }
  Check(Write(*pvalAgain) == strOut);

  CPString str = pval->GetAsString(6);
  char rgc[16];
  Check(pval->GetAsString(rgc, sizeof rgc, 6) == str.Length());
  Check(strlen(rgc) < sizeof rgc);
  try {
    CPString strDisplay;
    pval->WhoAmI(&strDisplay);
    Check(pval->GetDisplayString(rgc, sizeof rgc) <= strDisplay.Length());
  } catch (const Exception&) {
    // Unit texts of the record may fail to convert.
  }
  pvalAgain->Release();
  pval->Release();
  return 0;
}

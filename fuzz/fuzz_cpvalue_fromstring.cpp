// Fuzz target for CPValue::SetFromString ("value|units(purpose)") on values
// of every type, with and without units, bounds, a locked holder and the
// adjust-type flag.
//
// The first byte picks the setup, the rest is the text. A throw must be a
// library Exception and leave the value's text, units and purpose as they
// were; units and purpose are never longer than 255 characters; the text
// forms stay within their reported lengths.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <palladin/baseobj/cpval.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

const uint16_t kTypes[] = {TY_UNDEFINED, TY_CHAR,   TY_BOOL,    TY_SHORT, TY_LONG,      TY_FLOAT,
                           TY_DOUBLE,    TY_STRING, TY_COMMENT, TY_TOKEN, TY_COLLECTION};

std::string Text(const char* sz) {
  return sz != nullptr ? sz : "\x01(none)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pbData, size_t nSize) {
  static bool bInit = [] {
    Exception::_set_bDisableMessageBoxes(1);
    return true;
  }();
  (void)bInit;
  if (nSize == 0) return 0;
  const uint8_t bSetup = pbData[0];
  const std::string strText(reinterpret_cast<const char*>(pbData) + 1, nSize - 1);

  CPValue* pholder = new CPValue();
  pholder->AddRef();
  pholder->PromoteToCollection(0);
  CPValue* pval = pholder->AddSubvalue(int32_t{3}, "v", 0);
  pval->SetType(kTypes[(bSetup & 0x0F) % 11]);
  if (pval->IsCollection()) {
    pval->AddSubvalue(1.5, "a", 0);
    pval->AddSubvalue("b", "b", 0);
    if ((bSetup & 0x80) != 0) pval->_set_nSelector(1, 0);
  }
  if ((bSetup & 0x10) != 0) pval->_set_szUnits("m");
  CPValue* pbound = nullptr;
  if ((bSetup & 0x20) != 0) {
    pbound = new CPValue();
    pbound->AddRef();
    pbound->SetValue(100.0);
    pval->_set_pvalUpperBound(pbound);
  }
  if ((bSetup & 0x40) != 0 && (bSetup & 0x80) != 0) pholder->SetLockedStatus(1);

  CPValue* pA = pval->GetApplicableValue();
  const std::string strBefore = pA->FetchAsString(-12)._get_szBuffer();
  const std::string strUnitsBefore = Text(pA->_get_szUnits());
  const std::string strPurposeBefore = Text(pA->_get_szPurpose());
  try {
    pval->SetFromString(strText.c_str(), static_cast<int16_t>(bSetup & 0x01));
  } catch (const Exception&) {
    Check(strBefore == pA->FetchAsString(-12)._get_szBuffer());
    Check(strUnitsBefore == Text(pA->_get_szUnits()));
    Check(strPurposeBefore == Text(pA->_get_szPurpose()));
  }
  if (const char* sz = pA->_get_szUnits()) Check(strlen(sz) <= CPValue::kMaxUnitsText);
  if (const char* sz = pA->_get_szPurpose()) Check(strlen(sz) <= CPValue::kMaxUnitsText);

  char rgc[12];
  const CPString str = pval->GetAsString(6);
  Check(pval->GetAsString(rgc, sizeof rgc, 6) == str.Length());
  try {
    CPString strDisplay;
    pval->GetDisplayString(&strDisplay);
    Check(pval->GetDisplayString(rgc, sizeof rgc) == strDisplay.Length());
    pval->WhoAmI(&strDisplay);
  } catch (const Exception&) {
    // A unit text that does not parse may throw from the unit layer.
  }
  pholder->Release();
  if (pbound != nullptr) pbound->Release();
  return 0;
}

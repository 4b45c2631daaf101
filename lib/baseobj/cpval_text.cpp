// CPValue text forms: the value as text and back.
//
// Map: the unit seam (top), GetAsString and the expression printer,
// FetchAsString, SetFromString, GetDisplayString, WhoAmI, IsDelta.
//
// Printing keeps its collection counter in a PrintState of the call, not
// in the class.
#include <palladin/baseobj/cpval.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/baseobj/cpval_internal.h>
#include <palladin/baseobj/tokennum.h>
#include <palladin/baseobj/unitstr.h>

namespace palladin {

using cpval_detail::kModule;

// --- The unit seam

namespace {

// Gives pval (a private copy, never a value of a caller's tree) the units
// szTo with AssignUnits, converting its number from its own units (a
// difference without the offset of the unit scale when bDelta). A
// conversion that fails is reported as three comments ("Invalid Unit
// String", the units, the error) and leaves pval as it was, as does a
// value that is no number. Returns whether it converted.
bool AssignUnitsForText(CPValue* pval, const char* szTo, bool bDelta) {
  const char* szFrom = pval->_get_szUnits();
  if (szFrom == nullptr || szTo == nullptr || pval->IsNumericType() == 0) return false;
  if (strcmp(szFrom, szTo) == 0) return true;
  try {
    pval->AssignUnits(szTo, bDelta ? 1 : 0, 0);
    return true;
  } catch (const Exception& e) {
    Exceptions* pex = _get_gexeptnsThe();
    pex->Comment(kModule, __LINE__, "Invalid Unit String");
    pex->Comment(kModule, __LINE__, szTo);
    pex->Comment(kModule, __LINE__, e._get_szError());
    return false;
  }
}

}  // namespace

// --- GetAsString and the expression printer

struct CPValue::PrintState {
  int nCollections = 0;  // collections begun in this call
};

size_t CPValue::GetAsString(char* szOut, size_t nOutSize, int8_t nOption) {
  return cpval_detail::CopyBounded(GetAsString(nOption), szOut, nOutSize);
}

namespace cpval_detail {

size_t CopyBounded(const CPString& str, char* szOut, size_t nOutSize) {
  const size_t nLength = str.Length();
  if (szOut != nullptr && nOutSize > 0) {
    const size_t n = nLength < nOutSize - 1 ? nLength : nOutSize - 1;
    memcpy(szOut, str._get_szBuffer(), n);
    szOut[n] = '\0';
  }
  return nLength;
}

}  // namespace cpval_detail

CPString CPValue::GetAsString(int8_t nOption) {
  CPValue* pvalA = GetApplicableValue();
  if (pvalA->IsCollection()) {
    // Built in a std::string (appends of known lengths), copied once.
    std::string str;
    PrintState st;
    pvalA->PrintExpression(str, st);
    CPString strOut;
    strOut.Copy(str.c_str());
    return strOut;
  }
  return pvalA->FetchAsString(nOption);
}

void CPValue::PrintExpression(std::string& str, PrintState& st) const {
  if (++st.nCollections > kMaxPrintedCollections) {
    str += kOverflowText;
    return;
  }
  str += '{';
  bool bFirst = true;
  ForEachSub([&](CPValue* pval) {
    if (!bFirst) str.append(" , ", 3);
    bFirst = false;
    const char* szName = pval->_get_szName();
    if (szName != nullptr && szName[0] != '\0') {
      str += '\'';
      str += szName;
      str.append("': ", 3);
    }
    if (pval->_get_pprxBound() != nullptr) {
      // The proxy's text, quoted when the proxy holds a text.
      const bool bQuote = pval->RoutedType() == TY_STRING;
      if (bQuote) str += '"';
      str += pval->FetchAsString(6)._get_szBuffer();
      if (bQuote) str += '"';
      return false;
    }
    const uint16_t nType = pval->FetchType();
    if (nType == TY_COLLECTION) {
      pval->PrintExpression(str, st);
    } else if (nType == TY_STRING) {
      str += '"';
      if (const char* sz = pval->_get_szVal()) str += sz;
      str += '"';
    } else if (nType == TY_COMMENT) {
      if (const char* sz = pval->FetchStringPointer()) str += sz;
    } else {
      char rgc[kMaxScalarText];
      const size_t n = pval->Token::FetchAsString(rgc, sizeof rgc, 6);
      str.append(rgc, n < sizeof rgc ? n : sizeof rgc - 1);
    }
    return false;
  });
  str += '}';
}

CPString CPValue::FetchAsString(int8_t nPrecision) const {
  if (_get_pprxBound() != nullptr) {
    std::string str(kMaxScalarText, '\0');
    size_t n = FetchAsString(str.data(), str.size(), nPrecision);
    if (n >= str.size()) {
      str.assign(n + 1, '\0');
      n = FetchAsString(str.data(), str.size(), nPrecision);
    }
    str.resize(n < str.size() ? n : str.size() - 1);
    return CPString(str.c_str());
  }
  const uint16_t nType = FetchType();
  if (nType == TY_STRING || nType == TY_COMMENT) {
    const char* sz = FetchStringPointer();
    return CPString(sz != nullptr ? sz : "");
  }
  char rgc[kMaxScalarText];
  Token::FetchAsString(rgc, sizeof rgc, nPrecision);
  return CPString(rgc);
}

// --- SetFromString

namespace {

// The units and purpose of "value|units(purpose)", each cut at
// CPValue::kMaxUnitsText characters.
struct UnitsAndPurpose {
  char szUnits[CPValue::kMaxUnitsText + 1];    // terminated by SplitUnits
  char szPurpose[CPValue::kMaxUnitsText + 1];  // terminated by SplitUnits
};

void SplitUnits(const char* szText, UnitsAndPurpose* pup) {
  pup->szUnits[0] = '\0';
  pup->szPurpose[0] = '\0';
  const char* pc = szText != nullptr ? strchr(szText, '|') : nullptr;
  if (pc == nullptr) return;
  size_t nUnits = 0, nPurpose = 0;
  bool bPurpose = false;
  for (++pc; *pc != '\0' && *pc != '|'; ++pc) {
    if (*pc == '(') {
      // A second "(" starts the purpose again.
      bPurpose = true;
      nPurpose = 0;
    } else if (bPurpose) {
      if (*pc != ')' && nPurpose < CPValue::kMaxUnitsText) pup->szPurpose[nPurpose++] = *pc;
    } else if (nUnits < CPValue::kMaxUnitsText) {
      pup->szUnits[nUnits++] = *pc;
    }
  }
  pup->szUnits[nUnits] = '\0';
  pup->szPurpose[nPurpose] = '\0';
}

// The counted string of a slot when its text equals sz, so that assigning
// the same units or purpose again shares it instead of allocating.
CPString* SameText(void* pv, const char* sz) {
  auto* pstr = static_cast<CPString*>(static_cast<Createable*>(pv));
  return (pstr != nullptr && strcmp(pstr->_get_szBuffer(), sz) == 0) ? pstr : nullptr;
}

}  // namespace

void CPValue::SetFromString(const char* szText, int16_t bAdjustType) {
  CPValue* pvalA = GetApplicableValue();
  UnitsAndPurpose up;
  SplitUnits(szText, &up);
  // A bound value reads the text under its proxy's type.
  uint16_t nType = pvalA->RoutedType();
  if (bAdjustType != 0 && nType < TY_FLOAT && szText != nullptr && strchr(szText, '.') != nullptr) {
    const char* szUnits = pvalA->_get_szUnits();
    double db = 0.0;
    // A number with a fraction widens an integer value with units.
    if (szUnits != nullptr && szUnits[0] != '\0' && numtext::ParseDouble(szText, &db) &&
        db - trunc(db) != 0.0)
      nType = TY_FLOAT;
  }
  // The units and purpose to assign, sharing A's strings when the texts
  // are the same; each pointer holds one reference until the end.
  struct ReleaseAtEnd {
    CPString* p = nullptr;
    ~ReleaseAtEnd() {
      if (p != nullptr) p->Release();
    }
  } units, purpose;
  const auto Counted = [](void* pvMine, const char* sz, const char* szWhat) {
    CPString* pstr = SameText(pvMine, sz);
    if (pstr == nullptr) {
      pstr = new CPString(sz);
      if (pstr == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, szWhat);
    }
    pstr->AddRef();
    return pstr;
  };
  if (up.szUnits[0] != '\0')
    units.p = Counted(pvalA->OptionalAt(kSlotUnits), up.szUnits, "pstrUnits");
  if (up.szPurpose[0] != '\0')
    purpose.p = Counted(pvalA->OptionalAt(kSlotPurpose), up.szPurpose, "pstrPurpose");

  // A plain scalar takes the parsed token in place. The checks and the
  // result are those of Set with a temporary value holding the token and
  // the units: the lock (321), the bounds (106), an undefined text (350),
  // the units (1344); then A keeps its name, parent, bounds, attributes and
  // the units-preserving flag, and loses its other flags, vector and
  // purpose. Anything else (a bound value, a collection, a value with a
  // context or references) goes through Set itself.
  if (pvalA->pprxBound == nullptr && pvalA->FetchType() != TY_COLLECTION &&
      pvalA->pclValues == nullptr && pvalA->OptionalAt(kSlotContext) == nullptr &&
      pvalA->OptionalAt(kSlotReferences) == nullptr && nType != TY_COLLECTION) {
    Token tok;
    tok._set_nDataType(nType);
    tok.SetValueFromString(szText);
    if (GetTopParent()->IsLocked()) {
      const char* szName = _get_szName();
      throw Exception(321, szName != nullptr ? szName : "");
    }
    if (tok._get_nDataType() != TY_UNDEFINED) {
      if (tok.IsNumericType()) pvalA->TestBounds(tok.FetchDouble());
    } else if (_get_bCannotAssumeUndefinedState()) {
      const char* szName = _get_szName();
      throw Exception(350, szName != nullptr ? szName : "");
    }
    if (units.p != nullptr && pvalA->_get_bPreserveUnitsOnAssignment() &&
        pvalA->OptionalAt(kSlotUnits) != nullptr) {
      const char* szMine = pvalA->_get_szUnits();
      if (strcmp(szMine, up.szUnits) != 0) {
        CPString strDetail("From ");
        strDetail += szMine;
        strDetail += " To: ";
        strDetail += up.szUnits;
        throw Exception(1344, strDetail._get_szBuffer());
      }
    }
    pvalA->Token::Copy(tok);
    pvalA->ulFlags &= kPreserveUnitsOnAssignment;
    pvalA->nSelector = -1;
    pvalA->_set_pvVector(nullptr);
    pvalA->SetCounted(kSlotUnits, units.p);
    pvalA->SetCounted(kSlotPurpose, purpose.p);
    return;
  }

  CPValue valTemp;
  valTemp.Token::_set_nDataType(nType);
  valTemp.Token::SetValueFromString(szText);
  if (units.p != nullptr) valTemp.SetCounted(kSlotUnits, units.p);
  // The purpose is set after the assignment, which drops the value's.
  Set(&valTemp);
  if (purpose.p != nullptr) pvalA->SetCounted(kSlotPurpose, purpose.p);
}

// --- GetDisplayString, WhoAmI, IsDelta

int16_t CPValue::IsDelta() const {
  const char* sz = _get_szPurpose();
  return (sz != nullptr && (strcmp(sz, "DeltaTemp") == 0 || strcmp(sz, "PressureDrop") == 0)) ? 1
                                                                                              : 0;
}

int16_t CPValue::GetDisplayString(CPString* pstrOut, CPString* pstrUnits) {
  CPValue* pvalA = GetApplicableValue();
  CPString strText;
  CPString strUnits;
  const char* szUnits = pvalA->_get_szUnits();
  if (pvalA->IsCollection()) {
    // Nothing to show for a whole collection.
  } else if (szUnits == nullptr || szUnits[0] == '\0') {
    strText = pvalA->GetAsString(6);
  } else {
    const bool bDelta = pvalA->IsDelta() != 0;
    // The value in base units picks the display range.
    CPValue valSI(*pvalA);
    valSI._set_szUnits(szUnits);
    UnitString unit(szUnits);
    UnitString* punitBase = unit.BaseUnits();
    if (punitBase != nullptr && punitBase->Length() > 0)
      AssignUnitsForText(&valSI, punitBase->_get_szBuffer(), bDelta);
    CPString strDisplay;
    char cDecimals = 6;
    const int16_t bNamed =
        unit.GetDisplayUnits(valSI.FetchDouble(), &strDisplay, &cDecimals, pvalA->_get_szPurpose());
    if (bNamed == 0 || strDisplay.Length() == 0 ||
        strcmp(strDisplay._get_szBuffer(), szUnits) == 0) {
      strText = pvalA->GetAsString(6);
      strUnits = szUnits;
    } else {
      CPValue valShown(*pvalA);
      valShown._set_szUnits(szUnits);
      AssignUnitsForText(&valShown, strDisplay._get_szBuffer(), bDelta);
      strText = valShown.FetchAsString(static_cast<int8_t>(cDecimals));
      strUnits = valShown._get_szUnits() != nullptr ? valShown._get_szUnits() : "";
    }
    if (RoutedType() != TY_UNDEFINED) {
      strText += " |";
      strText += strUnits;
      strText += "| ";
    }
  }
  if (pstrOut != nullptr) *pstrOut = strText;
  if (pstrUnits != nullptr) *pstrUnits = strUnits;
  return 1;
}

size_t CPValue::GetDisplayString(char* szOut, size_t nOutSize, CPString* pstrUnits) {
  CPString str;
  GetDisplayString(&str, pstrUnits);
  return cpval_detail::CopyBounded(str, szOut, nOutSize);
}

void CPValue::WhoAmI(CPString* pstrOut) {
  if (pstrOut == nullptr) return;
  GetDisplayString(pstrOut, nullptr);
  const char* szPurpose = _get_szPurpose();
  if (szPurpose != nullptr) {
    *pstrOut += " (";
    *pstrOut += szPurpose;
    *pstrOut += ")";
  }
}

}  // namespace palladin

// CPValue bounds and units: the range tests, the units decoration as a
// UnitString, assigning and deriving units, the number in SI base units and
// in preferred display units, and the operand preparation the arithmetic
// uses (ValueToSIToken, GetSITokens).
//
// Map: local functions (top), operand preparation, bounds, units accessors,
// AssignUnits, AssignResultantUnits, GetAsSI, GetAsPreferred.
//
// The units decoration holds a counted CPString: the text forms store a
// plain CPString; the first read here replaces it by a UnitString of the
// same text (validated), held from then on. Units are inherited as
// _get_szUnits inherits them: a value without units of its own has those
// of its holders up to the first collection.
#include <palladin/baseobj/cpval.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <typeinfo>

#include <palladin/baseobj/cpval_internal.h>
#include <palladin/baseobj/proxyval.h>
#include <palladin/baseobj/unitstr.h>

namespace palladin {

using cpval_detail::ArithType;
using cpval_detail::CopyBounded;
using cpval_detail::kMaxDepth;
using cpval_detail::kModule;

namespace {

// Holds one reference for the scope.
struct Held {
  explicit Held(Createable* pIn) : p(pIn) {
    if (p != nullptr) p->AddRef();
  }
  ~Held() {
    if (p != nullptr) p->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Createable* p;  // counted while held, may be null
};

bool HasText(const CPString* pstr) {
  return pstr != nullptr && pstr->Length() != 0;
}

bool SameText(const CPString* pa, const CPString* pb) {
  // One shared buffer is one text.
  if (pa->_get_pdybuf() == pb->_get_pdybuf()) return true;
  return pa->Length() == pb->Length() && strcmp(pa->_get_szBuffer(), pb->_get_szBuffer()) == 0;
}

// db as "%lf" prints it.
std::string PrintLf(double db) {
  char rgc[64];
  const int n = snprintf(rgc, sizeof rgc, "%lf", db);
  if (n >= 0 && static_cast<size_t>(n) < sizeof rgc) return rgc;
  std::string str(static_cast<size_t>(n) + 1, '\0');
  snprintf(str.data(), str.size(), "%lf", db);
  str.resize(static_cast<size_t>(n));
  return str;
}

}  // namespace

namespace cpval_detail {

uint16_t ArithType(const CPValue* pval) {
  ProxyValue* pprx = pval->_get_pprxBound();
  const uint16_t nType = pprx != nullptr ? pprx->GetDataType() : pval->FetchType();
  switch (nType) {
    case TY_UNDEFINED:
    case TY_CHAR:
    case TY_BOOL:
    case TY_SHORT:
    case TY_LONG:
    case TY_FLOAT:
    case TY_DOUBLE:
    case TY_STRING:
    case TY_COLLECTION:
      return nType;
    case TY_COMMENT:
      return TY_STRING;
    default:
      return TY_LONG;
  }
}

}  // namespace cpval_detail

// --- Operand preparation

void CPValue::ValueToSIToken(CPValue* pvalA, UnitString* punit, bool bDelta, SIOperand* pop) {
  pop->pval = pvalA;
  pop->nType = ArithType(pvalA);
  pop->bConverted = false;
  // Only numbers convert: texts, collections and undefined values are
  // used as they are.
  if (punit == nullptr || punit->Length() == 0 || pop->nType == TY_UNDEFINED ||
      pop->nType > TY_DOUBLE)
    return;
  UnitString* punitBase = punit->BaseUnits();
  if (punitBase == punit) {
    // A base-unit string answers itself with one more reference.
    punit->Release();
    return;
  }
  if (punitBase == nullptr || SameText(punitBase, punit)) return;
  pop->db = punit->ConvertTo(static_cast<CPString*>(punitBase), pvalA->FetchDouble(), nullptr,
                             bDelta ? 1 : 0);
  pop->bConverted = true;
  pop->nType = TY_DOUBLE;
}

void CPValue::GetSITokens(CPValue* pvalA, CPValue* pvalB, int nMode, SIOperand* pa, SIOperand* pb) {
  GetSITokensOf(pvalA, pvalA->UnitsObject(), pvalB, pvalB->UnitsObject(), nMode, pa, pb);
}

void CPValue::GetSITokensOf(CPValue* pvalA, UnitString* pua, CPValue* pvalB, UnitString* pub,
                            int nMode, SIOperand* pa, SIOperand* pb) {
  bool bConvert = false;
  bool bDeltaA = true;
  bool bDeltaB = true;
  switch (nMode) {
    case 0:  // comparisons: each operand's own nature
      bConvert = HasText(pua) && HasText(pub);
      if (bConvert) {
        bDeltaA = pvalA->IsDelta() != 0;
        bDeltaB = pvalB->IsDelta() != 0;
      }
      break;
    case 1:  // products, remainders: scale only
      bConvert = pua != nullptr && pub != nullptr;
      break;
    case 2:  // sums: b is a difference unless a is an absolute value
      bConvert = HasText(pua) && HasText(pub);
      if (bConvert) {
        bDeltaA = pvalA->IsDelta() != 0;
        bDeltaB = bDeltaA ? pvalB->IsDelta() != 0 : true;
      }
      break;
    default:  // quotients
      bConvert = pua == nullptr || pub != nullptr;
      break;
  }
  ValueToSIToken(pvalA, bConvert ? pua : nullptr, bDeltaA, pa);
  ValueToSIToken(pvalB, bConvert ? pub : nullptr, bDeltaB, pb);
}

// --- Bounds

int16_t CPValue::TestBounds(double db) {
  CPValue* pvalA = GetApplicableValue();
  // Neither a collection nor an undefined value bounds anything.
  const auto Usable = [](CPValue* pval) {
    if (pval == nullptr) return static_cast<CPValue*>(nullptr);
    CPValue* pvalB = pval->GetApplicableValue();
    const uint16_t nType = ArithType(pvalB);
    return (nType == TY_UNDEFINED || nType == TY_COLLECTION) ? nullptr : pvalB;
  };
  if (CPValue* pvalUp = Usable(pvalA->_get_pvalUpperBound()); pvalUp != nullptr) {
    if (db > pvalUp->FetchDouble()) {
      CPString strBound;
      pvalUp->GetDisplayString(&strBound);
      const std::string str =
          "Value of " + PrintLf(db) + " higher than upper bound " + strBound._get_szBuffer();
      throw Exception(106, str.c_str());
    }
  }
  if (CPValue* pvalLow = Usable(pvalA->_get_pvalLowerBound()); pvalLow != nullptr) {
    if (db < pvalLow->FetchDouble()) {
      CPString strBound;
      pvalLow->GetDisplayString(&strBound);
      const std::string str =
          "Value of " + PrintLf(db) + " below lower bound " + strBound._get_szBuffer();
      throw Exception(106, str.c_str());
    }
  }
  return 1;
}

int16_t CPValue::TestBounds(CPValue* pvalY) {
  if (pvalY == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalY");
  CPValue* pvalA = GetApplicableValue();
  const auto Fail = [&](CPValue* pvalBound, const char* szWhat) {
    CPString strY, strBound;
    pvalY->GetDisplayString(&strY);
    pvalBound->GetDisplayString(&strBound);
    const std::string str =
        std::string("Value of ") + strY._get_szBuffer() + szWhat + strBound._get_szBuffer();
    throw Exception(106, str.c_str());
  };
  if (CPValue* pvalUp = pvalA->_get_pvalUpperBound())
    if (pvalY->IsGreaterThan(pvalUp) != 0) Fail(pvalUp, " higher than upper bound ");
  if (CPValue* pvalLow = pvalA->_get_pvalLowerBound())
    if (pvalY->IsLessThan(pvalLow) != 0) Fail(pvalLow, " below lower bound ");
  return 1;
}

// --- Units accessors

UnitString* CPValue::UnitsObject() {
  int nDepth = 0;
  for (CPValue* pval = GetApplicableValue(); pval != nullptr && nDepth < kMaxDepth;
       pval = pval->pvalParent, ++nDepth) {
    if (void* pv = pval->OptionalAt(kSlotUnits)) {
      Createable* p = static_cast<Createable*>(pv);
      // The slot holds a CPString or a UnitString, nothing derived from
      // either: the exact type tells them apart (cheaper than a cast).
      if (typeid(*p) == typeid(UnitString)) return static_cast<UnitString*>(p);
      // A text from the text forms: taken over as a unit string.
      auto* punit = new UnitString(static_cast<CPString*>(p)->_get_szBuffer());
      if (punit == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "punstrNew");
      pval->SetCounted(kSlotUnits, punit);
      return punit;
    }
    if (pval->IsCollection()) return nullptr;
  }
  return nullptr;
}

UnitString* CPValue::_get_punstrUnits(CPString* pstrText) {
  UnitString* punit = UnitsObject();
  if (pstrText != nullptr) *pstrText = punit != nullptr ? punit->_get_szBuffer() : "";
  return punit;
}

size_t CPValue::_get_punstrUnits_As_sz(char* szOut, size_t nOutSize) {
  CPString str;
  _get_punstrUnits(&str);
  return CopyBounded(str, szOut, nOutSize);
}

void CPValue::_set_punstrUnits(const char* szText) {
  if (szText == nullptr || szText[0] == '\0') return SetCounted(kSlotUnits, nullptr);
  auto* punit = new UnitString(szText);
  if (punit == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "punstrNew");
  SetCounted(kSlotUnits, punit);
}

void CPValue::_set_punstrUnits(UnitString* punit) {
  SetCounted(kSlotUnits, punit);
}

// --- AssignUnits

void CPValue::AssignUnits(const char* szText, int16_t bDelta, int16_t bAllElements) {
  CPValue* pvalA = GetApplicableValue();
  if (pvalA->IsCollection()) {
    pvalA->ForEachSub([&](CPValue* pval) {
      if (bAllElements != 0 || pval->IsNumericType() != 0)
        pval->AssignUnits(szText, bDelta, bAllElements);
      return false;
    });
    pvalA->_set_punstrUnits(szText);
    return;
  }
  if (pvalA->IsNumericType() == 0) return;
  if (szText == nullptr || szText[0] == '\0') {
    pvalA->SetCounted(kSlotUnits, nullptr);
    return;
  }
  UnitString* punitNew = new UnitString(szText);
  if (punitNew == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "punstrNew");
  Held held(punitNew);
  pvalA->AssignUnitsTo(punitNew, szText, bDelta != 0);
}

void CPValue::AssignUnitsTo(UnitString* punit, const char* szText, bool bDelta) {
  // this is an applicable value that is a number.
  UnitString* punitNow = UnitsObject();
  if (punitNow != nullptr && punitNow->Length() != 0) {
    if (punitNow == punit || SameText(punitNow, punit)) {
      // Same units: nothing to convert.
    } else if (punitNow->EquivalentDimensions(szText) != 0) {
      Held held(punitNow);
      const double db = punitNow->ConvertTo(static_cast<CPString*>(punit), FetchDouble(), nullptr,
                                            bDelta ? 1 : 0);
      SetValue(db);
    } else {
      throw Exception(1344, punitNow->_get_szBuffer());
    }
    SetCounted(kSlotUnits, punit);
    return;
  }
  if (punit->Length() != 0) {
    SetCounted(kSlotUnits, punit);
    return;
  }
  // A text the unit layer does not know: the number goes through the
  // conversion from no units (which translates or rejects the text), and
  // the value keeps no units.
  const double db = punit->ConvertTo(szText, FetchDouble(), nullptr, bDelta ? 1 : 0);
  SetValue(db);
}

// --- AssignResultantUnits

void CPValue::AssignResultantUnits(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int16_t nOp) {
  if (pvalR == nullptr || pvalA == nullptr || pvalB == nullptr)
    _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalR && pvalA && pvalB");
  AssignResultantUnitsOf(pvalR, pvalA, pvalA->UnitsObject(), pvalB->UnitsObject(), nOp);
}

void CPValue::AssignResultantUnitsOf(CPValue* pvalR, CPValue* pvalA, UnitString* pua,
                                     UnitString* pub, int16_t nOp) {
  CPValue* pvalRA = pvalR->GetApplicableValue();
  if (!HasText(pua)) pua = nullptr;
  if (!HasText(pub)) pub = nullptr;
  // The number in pvalRA is in the units the operation left it in, so the
  // result takes those units as its own without a conversion from the
  // units it had before (they may be the operands' or inherited).
  const auto Own = [pvalRA](UnitString* punit) {
    if (punit == nullptr || punit->Length() == 0)
      pvalRA->SetCounted(kSlotUnits, nullptr);
    else if (pvalRA->OptionalAt(kSlotUnits) != static_cast<void*>(static_cast<Createable*>(punit)))
      pvalRA->SetCounted(kSlotUnits, punit);  // (a slot holding punit already stays)
  };
  if (pua == nullptr && pub == nullptr) return Own(nullptr);
  if (pub == nullptr) return Own(pua);
  // b's units alone (for a quotient too: the units of no units per b are
  // b's, as UnitString::PerformOperation gives them).
  if (pua == nullptr) return Own(pub);
  Held holdA(pua), holdB(pub);
  if (nOp == 1 || nOp == 2) {
    // The sum is in the base units of a: back into a's units.
    UnitString* punitBase = pua->BaseUnits();
    if (punitBase == pua) {
      pua->Release();
      return Own(pua);
    }
    if (punitBase != nullptr && punitBase->Length() != 0 && pua->_get_nUnitID() != 0 &&
        punitBase->_get_nUnitID() == pua->_get_nUnitID()) {
      // The common case: a's units have shared base units of their
      // dimension. A validated unit string's identifier is that of its text,
      // so a's text has the dimensions of the base units (what AssignUnitsTo
      // would look up): the number goes from the base units into a's
      // straight away, without passing the base units through the result.
      if (pvalRA->IsNumericType() != 0 && !SameText(punitBase, pua)) {
        try {
          pvalRA->SetValue(punitBase->ConvertTo(static_cast<CPString*>(pua), pvalRA->FetchDouble(),
                                                nullptr, pvalA->IsDelta() != 0 ? 1 : 0));
        } catch (...) {
          // A failed conversion leaves the result in the base units.
          Own(punitBase);
          throw;
        }
      }
      return Own(pua);
    }
    Own(punitBase);
    if (pvalRA->IsNumericType() != 0)
      pvalRA->AssignUnitsTo(pua, pua->_get_szBuffer(), pvalA->IsDelta() != 0);
    else
      Own(pua);
    return;
  }
  UnitString* punit = UnitString::PerformOperation(pua, pub, static_cast<char>(nOp));
  Held holdResult(punit);
  if (punit != nullptr) punit->Release();  // PerformOperation's reference
  Own(punit);
}

// --- GetAsSI, GetAsPreferred

int16_t CPValue::GetAsSI(double* pdb, CPString* pstrUnits) {
  if (pdb == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pdb");
  CPValue* pvalA = GetApplicableValue();
  if (pvalA->IsCollection()) {
    *pdb = 0.0;
    if (pstrUnits != nullptr) *pstrUnits = "";
    return 1;
  }
  UnitString* punit = pvalA->UnitsObject();
  SIOperand op;
  ValueToSIToken(pvalA, punit, pvalA->IsDelta() != 0, &op);
  *pdb = op.Double();
  if (pstrUnits != nullptr) {
    *pstrUnits = "";
    if (HasText(punit)) {
      UnitString* punitBase = punit->BaseUnits();
      if (punitBase != nullptr) *pstrUnits = punitBase->_get_szBuffer();
      if (punitBase == punit) punit->Release();
    }
  }
  return 1;
}

int16_t CPValue::GetAsSI(double* pdb, char* szUnits, size_t nOutSize) {
  CPString str;
  GetAsSI(pdb, &str);
  CopyBounded(str, szUnits, nOutSize);
  return 1;
}

int16_t CPValue::GetAsPreferred(double* pdb, CPString* pstrUnits, int16_t* pnDecimals,
                                int16_t* pnRadix) {
  if (pdb == nullptr || pstrUnits == nullptr || pnDecimals == nullptr || pnRadix == nullptr)
    _get_gexeptnsThe()->Assert(kModule, __LINE__, "pdb && pstrUnits && pnDecimals && pnRadix");
  *pdb = 0.0;
  *pstrUnits = "";
  *pnDecimals = UnitPreferences::kDefaultDecimals;
  *pnRadix = 10;
  CPValue* pvalA = GetApplicableValue();
  if (pvalA->IsCollection()) return 1;
  if (auto* pstr = static_cast<CPString*>(static_cast<Createable*>(pvalA->OptionalAt(kSlotUnits))))
    if (pstr->Length() == 0) pvalA->SetCounted(kSlotUnits, nullptr);
  UnitString* punit = pvalA->UnitsObject();
  if (!HasText(punit)) {
    *pdb = pvalA->FetchDouble();
    return 1;
  }
  Held held(punit);
  SIOperand op;
  ValueToSIToken(pvalA, punit, pvalA->IsDelta() != 0, &op);
  double db = op.Double();
  UnitString* punitBase = punit->BaseUnits();
  Held heldBase(punitBase);
  if (punitBase == punit) punit->Release();
  if (punitBase == nullptr) {
    *pdb = db;
    *pstrUnits = punit->_get_szBuffer();
    return 1;
  }
  CPString strUnits(punitBase->_get_szBuffer());
  CPString strDisplay;
  int16_t nDecimals = UnitPreferences::kDefaultDecimals;
  const int16_t bNamed =
      punitBase->GetDisplayUnits(db, &strDisplay, &nDecimals, pvalA->_get_szPurpose());
  if (bNamed != 0 && strDisplay.Length() != 0 && !SameText(&strDisplay, punitBase)) {
    try {
      CPString strOut;
      db = punitBase->ConvertTo(&strDisplay, db, &strOut, pvalA->IsDelta());
      strUnits = strOut.Length() != 0 ? strOut : strDisplay;
      *pnDecimals = nDecimals;
    } catch (const Exception& e) {
      Exceptions* pex = _get_gexeptnsThe();
      pex->Comment(kModule, __LINE__, "Invalid Unit String");
      pex->Comment(kModule, __LINE__, strDisplay._get_szBuffer());
      pex->Comment(kModule, __LINE__, e._get_szError());
    }
  } else if (bNamed != 0) {
    *pnDecimals = nDecimals;
  }
  *pdb = db;
  *pstrUnits = strUnits;
  return 1;
}

}  // namespace palladin

// CPValue arithmetic, logic and comparison.
//
// Map: local functions and the typed arithmetic (top), compound operators,
// three-operand arithmetic, logical operators, predicates and comparison
// operators, Not/Neg, CanPromoteTo.
//
// Operands are prepared (cpval_units.cpp, GetSITokens) in one of four
// modes:
//   kSIModeCompare  comparisons, equivalence: each operand's own IsDelta;
//                   converted when both have a non-empty units text.
//   kSIModeScale    *=, /=, MulOperator, ModOperator: as differences;
//                   converted when both have units.
//   kSIModeSum      +=, -=, AddOperator, SubOperator: a's IsDelta, b a
//                   difference unless a is one (then b's own); converted
//                   when both have a non-empty units text.
//   kSIModeQuotient DivOperator: as differences; converted when a has no
//                   units or b has units.
// and combined in the larger of their type codes:
//   char          8-bit signed arithmetic, wrapping
//   bool          + or; - (-=: not or; SubOperator: or); * and;
//                 / (DivOperator: and; /=: or); % false
//   short, long   16- and 32-bit arithmetic, wrapping (the smallest value
//                 divided by -1 gives itself, remainder 0)
//   float, double IEEE arithmetic; % is fmod, stored as a double
//   text          + concatenation of the texts (precision 6); - and *
//                 concatenation for SubOperator and MulOperator, "" for
//                 -= and *=; / and % "".
// A collection operand is never read as a number: each operator either
// works element by element or leaves its neutral result.
#include <palladin/baseobj/cpval.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <palladin/baseobj/cpval_internal.h>
#include <palladin/baseobj/unitstr.h>

namespace palladin {

using cpval_detail::ArithType;
using cpval_detail::kModule;

namespace {

// Operation codes (the first four are those of AssignResultantUnits).
constexpr int kOpAdd = 1;
constexpr int kOpSub = 2;
constexpr int kOpMul = 4;
constexpr int kOpDiv = 8;
constexpr int kOpMod = 16;

constexpr int kSIModeCompare = 0;
constexpr int kSIModeScale = 1;
constexpr int kSIModeSum = 2;
constexpr int kSIModeQuotient = 3;

[[noreturn]] void ThrowDivisionByZero() {
  throw Exception(501, "");
}

bool IsText(uint16_t nType) {
  return nType == TY_STRING;
}

bool SameText(const CPString* pa, const CPString* pb) {
  return pa->Length() == pb->Length() && strcmp(pa->_get_szBuffer(), pb->_get_szBuffer()) == 0;
}

// The number of a value for which IsPlainNumber holds (a double or a long).
double PlainDouble(const CPValue* pval) {
  const Token::TokenValue& v = pval->_get_Value();
  return pval->_get_nDataType() == TY_DOUBLE ? v.dbVal : static_cast<double>(v.lVal[0]);
}

// Exactly one of the two is a text.
bool MixedText(uint16_t nA, uint16_t nB) {
  return IsText(nA) != IsText(nB);
}

uint16_t Larger(uint16_t nA, uint16_t nB) {
  // Compared as signed 16-bit numbers; both are arithmetic types here.
  return static_cast<int16_t>(nA) > static_cast<int16_t>(nB) ? nA : nB;
}

// Two's complement wrap-around into the narrow types.
char WrapChar(int n) {
  return static_cast<char>(static_cast<int8_t>(static_cast<uint8_t>(n & 0xFF)));
}
int16_t WrapShort(int n) {
  return static_cast<int16_t>(static_cast<uint16_t>(n & 0xFFFF));
}
int32_t WrapLong(int64_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n) & 0xFFFFFFFFu));
}

// Integer a op b for char, short and long operands (in 64 bits, which
// holds every result of two 32-bit operands, the smallest value divided by
// -1 included).
int64_t IntegerOp(int nOp, int64_t a, int64_t b) {
  switch (nOp) {
    case kOpAdd:
      return a + b;
    case kOpSub:
      return a - b;
    case kOpMul:
      return a * b;
    case kOpDiv:
      if (b == 0) ThrowDivisionByZero();
      return a / b;
    default:
      if (b == 0) ThrowDivisionByZero();
      return a % b;
  }
}

template <class T>
T RealOp(int nOp, T a, T b) {
  switch (nOp) {
    case kOpAdd:
      return a + b;
    case kOpSub:
      return a - b;
    case kOpMul:
      return a * b;
    default:
      if (b == 0) ThrowDivisionByZero();
      return a / b;
  }
}

// The text form of an operand: its text at precision 6 (a collection
// prints as an expression).
CPString TextOf(CPValue* pval) {
  return pval->GetAsString(6);
}

// The divisor test: a float or double by GetAsDouble, any other number by
// GetAsLong; texts and collections are never divided.
void TestDivisor(CPValue* pvalB) {
  const uint16_t nType = ArithType(pvalB);
  if (nType == TY_FLOAT || nType == TY_DOUBLE) {
    if (pvalB->FetchDouble() == 0.0) ThrowDivisionByZero();
  } else if (nType != TY_UNDEFINED && nType != TY_STRING && nType != TY_COLLECTION) {
    if (pvalB->FetchLong(0) == 0) ThrowDivisionByZero();
  }
}

// Throws Exception 1344 when a sum's operands have units of different
// dimensions (a sum of metres and seconds has no units); pua and pub are
// their UnitsObject.
void TestAddable(UnitString* pua, UnitString* pub, int nOp) {
  if (pua == nullptr || pub == nullptr || pua->Length() == 0 || pub->Length() == 0) return;
  if (pua->_get_nUnitID() == pub->_get_nUnitID()) return;
  UnitString::PerformOperation(pua, pub, static_cast<char>(nOp));
}

}  // namespace

// --- The typed arithmetic

namespace {

void Arith(CPValue* pvalR, int nOp, bool bCompound, const CPValue::SIOperand& a,
           const CPValue::SIOperand& b, uint16_t nType) {
  switch (nType) {
    case TY_CHAR: {
      const int64_t n =
          IntegerOp(nOp, static_cast<int8_t>(a.Char()), static_cast<int8_t>(b.Char()));
      pvalR->Set(WrapChar(static_cast<int>(n & 0xFF)), 0);
      return;
    }
    case TY_BOOL: {
      const bool x = a.Bool() != 0;
      const bool y = b.Bool() != 0;
      bool r = false;
      switch (nOp) {
        case kOpAdd:
          r = x || y;
          break;
        case kOpSub:
          r = bCompound ? !(x || y) : (x || y);
          break;
        case kOpMul:
          r = x && y;
          break;
        case kOpDiv:
          r = bCompound ? (x || y) : (x && y);
          break;
        default:
          r = false;
          break;
      }
      pvalR->SetBool(r ? 1 : 0);
      return;
    }
    case TY_SHORT: {
      const int64_t n = IntegerOp(nOp, a.Short(), b.Short());
      pvalR->Set(WrapShort(static_cast<int>(n & 0xFFFF)), 0);
      return;
    }
    case TY_LONG:
      pvalR->Set(WrapLong(IntegerOp(nOp, a.Long(), b.Long())), 0);
      return;
    case TY_FLOAT: {
      const float x = a.Float();
      const float y = b.Float();
      if (nOp == kOpMod) {
        if (y == 0.0f) ThrowDivisionByZero();
        pvalR->Set(fmod(static_cast<double>(x), static_cast<double>(y)));
        return;
      }
      pvalR->Set(RealOp<float>(nOp, x, y), 0);
      return;
    }
    case TY_DOUBLE: {
      const double x = a.Double();
      const double y = b.Double();
      if (nOp == kOpMod) {
        if (y == 0.0) ThrowDivisionByZero();
        pvalR->Set(fmod(x, y));
        return;
      }
      pvalR->Set(RealOp<double>(nOp, x, y));
      return;
    }
    case TY_STRING: {
      CPString str;
      const bool bConcat = nOp == kOpAdd || (!bCompound && (nOp == kOpSub || nOp == kOpMul));
      if (bConcat) {
        str = TextOf(a.pval);
        str += TextOf(b.pval);
      }
      pvalR->Set(str._get_szBuffer());
      return;
    }
    default:
      return;
  }
}

// A private copy of an operand that the result value could change while
// it is read (it is the result, holds it, or is held by it). The copy
// keeps the units and purpose the operand inherits.
struct OperandCopy {
  OperandCopy(CPValue* pval, CPValue* pvalR) : pvalOrig(pval) {
    if (pval != pvalR && !pval->IsSelfOrAncestor(pvalR) && !pvalR->IsSelfOrAncestor(pval)) return;
    pvalCopy = new CPValue(*pval);
    pvalCopy->AddRef();
    CPValue* pvalA = pval->GetApplicableValue();
    CPValue* pvalCA = pvalCopy->GetApplicableValue();
    if (UnitString* punit = pvalA->_get_punstrUnits()) pvalCA->_set_punstrUnits(punit);
    if (const char* sz = pvalA->_get_szPurpose()) pvalCA->_set_szPurpose(sz);
  }
  ~OperandCopy() {
    if (pvalCopy != nullptr) pvalCopy->Release();
  }
  OperandCopy(const OperandCopy&) = delete;
  OperandCopy& operator=(const OperandCopy&) = delete;
  CPValue* Get() const { return pvalCopy != nullptr ? pvalCopy : pvalOrig; }

  CPValue* pvalOrig;            // the operand as given
  CPValue* pvalCopy = nullptr;  // the private copy (one reference), or null
};

// A result value about to receive a scalar: a collection there loses its
// sub-values first.
CPValue* ScalarResult(CPValue* pvalR) {
  CPValue* pvalRA = pvalR->GetApplicableValue();
  if (pvalRA->IsCollection()) {
    pvalRA->SetType(TY_UNDEFINED);
  }
  return pvalRA;
}

}  // namespace

void CPValue::MakeUndefined() {
  SubRemoveAll();
  delete pclValues;
  pclValues = nullptr;
  nSelector = -1;
  Token::UnInitialize();
}

// --- Compound operators

CPValue& CPValue::operator+=(CPValue& y) {
  Compound(y, kOpAdd);
  return *this;
}
CPValue& CPValue::operator-=(CPValue& y) {
  Compound(y, kOpSub);
  return *this;
}
CPValue& CPValue::operator*=(CPValue& y) {
  Compound(y, kOpMul);
  return *this;
}
CPValue& CPValue::operator/=(CPValue& y) {
  Compound(y, kOpDiv);
  return *this;
}

void CPValue::CompoundEach(CPValue& y, int nOp) {
  // y may sit in this collection: the sub-values then combine with a copy
  // of it as it was.
  OperandCopy cy(&y, this);
  CPValue* pvalY = cy.Get();
  if ((nOp == kOpMul || nOp == kOpDiv) && ScaleEach(*pvalY->GetApplicableValue(), nOp)) return;
  ForEachSub([&](CPValue* pval) {
    pval->Compound(*pvalY, nOp);
    return false;
  });
}

bool CPValue::ScaleEach(CPValue& y, int nOp) {
  // A collection times a number: the operand, the conversion of the
  // elements that carry nothing of their own (doubles whose units, purpose
  // and bounds are all the collection's) and the resulting units are the
  // same for every such element, so they are worked out once. Every
  // element then reads the units it would read after the element-by-
  // element path, which gives each the resulting units as its own: when
  // all elements are such doubles, the collection takes them instead and
  // the elements inherit them.
  if (OptionalAt(kSlotUpperBound) != nullptr || OptionalAt(kSlotLowerBound) != nullptr ||
      pprxBound != nullptr || y.IsCollection())
    return false;
  const uint16_t nY = ArithType(&y);
  if (nY == TY_UNDEFINED || nY > TY_DOUBLE) return false;
  UnitString* punitX = UnitsObject();
  UnitString* punitY = y.UnitsObject();
  // Mode kSIModeScale: both convert (as differences) when both have units.
  const bool bConvert = punitX != nullptr && punitY != nullptr;
  SIOperand b;
  ValueToSIToken(&y, bConvert ? punitY : nullptr, true, &b);
  const double dbY = b.Double();
  if (nOp == kOpDiv && dbY == 0.0) ThrowDivisionByZero();
  UnitString* punitBase = nullptr;
  if (bConvert && punitX->Length() != 0) {
    punitBase = punitX->BaseUnits();
    if (punitBase == punitX) {
      punitX->Release();
      punitBase = nullptr;
    } else if (punitBase != nullptr && SameText(punitBase, punitX)) {
      punitBase = nullptr;
    }
  }
  // The resulting units, before any element changes (this may throw).
  UnitString* punitResult = nullptr;  // one reference when not null
  bool bResultUnits = false;          // the collection's units change
  if (bConvert && punitX->Length() != 0 && punitY->Length() != 0) {
    punitResult = UnitString::PerformOperation(punitX, punitY, static_cast<char>(nOp));
    bResultUnits = true;
  } else if ((punitX == nullptr || punitX->Length() == 0) && punitY != nullptr &&
             punitY->Length() != 0) {
    punitY->AddRef();
    punitResult = punitY;
    bResultUnits = true;
  }
  struct ReleaseAtEnd {
    UnitString* p;
    ~ReleaseAtEnd() {
      if (p != nullptr) p->Release();
    }
  } rel{punitResult};
  UnitString* punitOut =
      punitResult != nullptr && punitResult->Length() != 0 ? punitResult : nullptr;
  CPString* pstrBase = punitBase;
  const auto Plain = [](const CPValue* pval) {
    return pval->nOptionalMask == 0 && pval->pprxBound == nullptr &&
           pval->_get_nDataType() == TY_DOUBLE;
  };
  // One pass: plain elements here, any other by the element's own operator.
  bool bAllPlain = true;
  ForEachSub([&](CPValue* pval) {
    if (Plain(pval)) {
      double x = pval->_get_Value().dbVal;
      if (pstrBase != nullptr && !punitX->ToBase(x, true, &x))
        x = punitX->ConvertTo(pstrBase, x, nullptr, 1);
      pval->Token::SetValue(nOp == kOpMul ? x * dbY : x / dbY);
    } else {
      bAllPlain = false;
      pval->Compound(y, nOp);
    }
    return false;
  });
  if (!bResultUnits) return true;
  if (bAllPlain) {
    SetCounted(kSlotUnits, punitOut);
  } else {
    // Other elements keep inheriting the collection's units: the plain
    // ones take the result's as their own, as the others did.
    ForEachSub([&](CPValue* pval) {
      if (Plain(pval)) pval->SetCounted(kSlotUnits, punitOut);
      return false;
    });
  }
  return true;
}

void CPValue::Compound(CPValue& y, int nOp) {
  if ((nOp == kOpAdd || nOp == kOpSub) && PlainSum(this, this, &y, nOp)) return;
  CPValue* pvalX = GetApplicableValue();
  CPValue* pvalY = y.GetApplicableValue();
  uint16_t nX = ArithType(pvalX);
  uint16_t nY = ArithType(pvalY);
  if (nOp == kOpAdd) {
    if (nY == TY_UNDEFINED) {
      pvalY->SetValue(int16_t{0});
      nY = TY_SHORT;
    }
    if (nX == TY_UNDEFINED) {
      pvalX->SetValue(int16_t{0});
      nX = TY_SHORT;
    }
  } else if (nOp == kOpSub) {
    if (nY == TY_UNDEFINED) return;
    if (nX == TY_UNDEFINED) {
      pvalX->SetValue(int16_t{0});
      return;
    }
  } else if (nX == TY_UNDEFINED || nY == TY_UNDEFINED) {
    pvalX->MakeUndefined();
    return;
  }
  if (MixedText(nX, nY) || nY == TY_COLLECTION) return;
  if (nOp == kOpDiv) TestDivisor(pvalY);
  if (nX == TY_COLLECTION) return pvalX->CompoundEach(*pvalY, nOp);
  const bool bSum = nOp == kOpAdd || nOp == kOpSub;
  // The units found once for the test and the preparation (neither changes
  // them); the result's are found after the operation changed x.
  UnitString* punitX = pvalX->UnitsObject();
  UnitString* punitY = pvalY->UnitsObject();
  if (bSum) TestAddable(punitX, punitY, nOp);
  SIOperand a, b;
  GetSITokensOf(pvalX, punitX, pvalY, punitY, bSum ? kSIModeSum : kSIModeScale, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  Arith(pvalX, nOp, true, a, b, nType);
  AssignResultantUnits(pvalX, pvalX, pvalY, static_cast<int16_t>(nOp));
  if (bSum) pvalX->SetType(nType);
}

// --- Three-operand arithmetic

namespace {

void RequireOperands(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  if (pvalR == nullptr || pvalA == nullptr || pvalB == nullptr)
    _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalR && pvalA && pvalB");
}

// r = a and b joined as texts (the operators' answer to one text operand).
void JoinTexts(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  CPString str = TextOf(pvalA);
  str += TextOf(pvalB);
  ScalarResult(pvalR)->Set(str._get_szBuffer());
}

}  // namespace

namespace {
// Shared by AddOperator and SubOperator.
void SumOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp);
}  // namespace

bool CPValue::PlainSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
  // IsPlainNumber of the three: one test of all their decorations, then
  // the types.
  const bool bDecorated = AnyDecorated(pvalR, pvalA, pvalB);
  const uint16_t nA = pvalA->_get_nDataType();
  const uint16_t nB = pvalB->_get_nDataType();
  const uint16_t nR = pvalR->_get_nDataType();
  const auto Plain = [](uint16_t n) { return n == TY_DOUBLE || n == TY_LONG; };
  if (bDecorated || !Plain(nA) || !Plain(nB) || !Plain(nR)) return false;
  if (nA == TY_DOUBLE || nB == TY_DOUBLE) {
    const double x = PlainDouble(pvalA);
    const double y = PlainDouble(pvalB);
    pvalR->Token::SetValue(nOp == kOpAdd ? x + y : x - y);
  } else {
    const int64_t x = pvalA->_get_Value().lVal[0];
    const int64_t y = pvalB->_get_Value().lVal[0];
    pvalR->Token::SetValue(WrapLong(nOp == kOpAdd ? x + y : x - y), 0);
  }
  return true;
}

// Inline: used in this file only.
inline UnitString* CPValue::KnownUnitString() const {
  // The units slot comes after the bounds and vector slots only.
  constexpr uint32_t kBelowUnits = (1u << (kSlotUnits - 1)) - 1u;
  static_assert(kBelowUnits < 256, "one byte of the mask");
  return static_cast<UnitString*>(
      static_cast<Createable*>(ppvOptional[kSlotCounts.rgn[nOptionalMask & kBelowUnits]]));
}

inline void CPValue::TakeUnitString(UnitString* punit) {
  if ((nSlotKinds & kKindUnitString) == 0) return SetCounted(kSlotUnits, punit);
  constexpr uint32_t kBelowUnits = (1u << (kSlotUnits - 1)) - 1u;
  void*& pv = ppvOptional[kSlotCounts.rgn[nOptionalMask & kBelowUnits]];
  Createable* pNew = punit;
  if (pv == static_cast<void*>(pNew)) return;
  pNew->AddRef();
  Createable* pOld = static_cast<Createable*>(pv);
  pv = pNew;  // a UnitString for a UnitString: the kinds stay
  pOld->Release();
}

namespace {

// x and y (with their delta flags) into base units through the current
// kept links ka and kb of their unit strings (either may be null): false,
// nothing written, when a link is not current or a kept conversion leaves
// the value to its fallbacks.
inline bool KeptToBase(const UnitBaseKept* ka, double x, bool bDeltaX, const UnitBaseKept* kb,
                       double y, bool bDeltaY, double* px, double* py) {
  return ka != nullptr && kb != nullptr && ka->Convert(bDeltaX ? 1 : 0, x, px) &&
         kb->Convert(bDeltaY ? 1 : 0, y, py);
}

}  // namespace

inline bool CPValue::UnitSumOperands(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB,
                                     UnitString** ppua, UnitString** ppub) {
  constexpr uint16_t kBounds = (1u << (kSlotUpperBound - 1)) | (1u << (kSlotLowerBound - 1));
  // Apart: no holder anywhere and r neither operand, so no copy is needed
  // and nothing is inherited; a and b may be one value.
  if (pvalR == pvalA || pvalR == pvalB) return false;
  const uintptr_t uLinked = reinterpret_cast<uintptr_t>(pvalA->pvalParent) |
                            reinterpret_cast<uintptr_t>(pvalB->pvalParent) |
                            reinterpret_cast<uintptr_t>(pvalR->pvalParent) |
                            reinterpret_cast<uintptr_t>(pvalA->pprxBound) |
                            reinterpret_cast<uintptr_t>(pvalB->pprxBound) |
                            reinterpret_cast<uintptr_t>(pvalR->pprxBound);
  if (uLinked != 0 || (pvalR->nOptionalMask & kBounds) != 0 ||
      (pvalA->nSlotKinds & pvalB->nSlotKinds & kKindUnitString) == 0)
    return false;
  if (pvalA->_get_nDataType() != TY_DOUBLE || pvalB->_get_nDataType() != TY_DOUBLE ||
      pvalR->_get_nDataType() == TY_COLLECTION)
    return false;
  UnitString* pua = pvalA->KnownUnitString();
  UnitString* pub = pvalB->KnownUnitString();
  // One dimension: the same identifier (the general path's test of the
  // sum's units then passes too).
  if (pua->_get_nUnitID() != pub->_get_nUnitID()) return false;
  *ppua = pua;
  *ppub = pub;
  return true;
}

inline bool CPValue::KeptUnitSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
  UnitString* pua = nullptr;
  UnitString* pub = nullptr;
  if (!UnitSumOperands(pvalR, pvalA, pvalB, &pua, &pub)) return false;
  // A current link has text (UnitString::CurrentKept).
  const UnitBaseKept* ka = pua->CurrentKept();
  const UnitBaseKept* kb = pub == pua ? ka : pub->CurrentKept();
  // r: no text of its own to free.
  const uint16_t nR = pvalR->_get_nDataType();
  if (ka == nullptr || kb == nullptr || nR == TY_STRING || nR == TY_COMMENT) return false;
  // The sum's preparation: b is a difference unless a is one (no holder:
  // the purposes are the values' own).
  const bool bDeltaA = (pvalA->nSlotKinds & kKindDeltaPurpose) != 0;
  const bool bDeltaB = bDeltaA ? (pvalB->nSlotKinds & kKindDeltaPurpose) != 0 : true;
  double x = 0.0, y = 0.0, r = 0.0;
  if (!ka->Convert(bDeltaA ? 1 : 0, pvalA->_get_Value().dbVal, &x) ||
      !kb->Convert(bDeltaB ? 1 : 0, pvalB->_get_Value().dbVal, &y) ||
      !ka->Convert(bDeltaA ? 3 : 2, nOp == kOpAdd ? x + y : x - y, &r))
    return false;
  pvalR->Token::SetValue(r);
  // r takes a's unit string (a slot holding it already stays).
  pvalR->TakeUnitString(pua);
  return true;
}

inline bool CPValue::UnitSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
  UnitString* pua = nullptr;
  UnitString* pub = nullptr;
  if (!UnitSumOperands(pvalR, pvalA, pvalB, &pua, &pub)) return false;
  if (pua->Length() == 0 || pub->Length() == 0) return false;
  const bool bDeltaA = pvalA->HasDeltaPurpose();
  const bool bDeltaB = bDeltaA ? pvalB->HasDeltaPurpose() : true;
  double x = 0.0, y = 0.0, r = 0.0;
  if (!pua->ToBase(pvalA->_get_Value().dbVal, bDeltaA, &x) ||
      !pub->ToBase(pvalB->_get_Value().dbVal, bDeltaB, &y))
    return false;
  // The sum in base units, back into a's units (as a's difference or not).
  if (!pua->FromBase(nOp == kOpAdd ? x + y : x - y, bDeltaA, &r)) return false;
  pvalR->Token::SetValue(r);
  if (pvalR->OptionalAt(kSlotUnits) != static_cast<void*>(static_cast<Createable*>(pua)))
    pvalR->SetCounted(kSlotUnits, pua);
  return true;
}

void CPValue::SumOf(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
  RequireOperands(pvalR, pvalA, pvalB);
  // PlainSum takes only undecorated values, UnitSum only decorated ones.
  if (!AnyDecorated(pvalR, pvalA, pvalB) ? PlainSum(pvalR, pvalA, pvalB, nOp)
                                         : UnitSum(pvalR, pvalA, pvalB, nOp))
    return;
  SumOperator(pvalR, pvalA, pvalB, nOp);
}

void CPValue::DecoratedSum(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
  if (!KeptUnitSum(pvalR, pvalA, pvalB, nOp)) SumOf(pvalR, pvalA, pvalB, nOp);
}

bool CPValue::SIDoubles(CPValue* pvalX, CPValue* pvalY, double* px, double* py) {
  if (pvalX->pprxBound != nullptr || pvalY->pprxBound != nullptr ||
      (pvalX->nSlotKinds & pvalY->nSlotKinds & kKindUnitString) == 0 ||
      pvalX->_get_nDataType() != TY_DOUBLE || pvalY->_get_nDataType() != TY_DOUBLE)
    return false;
  UnitString* pux = pvalX->KnownUnitString();
  UnitString* puy = pvalY->KnownUnitString();
  const double a = pvalX->_get_Value().dbVal;
  const double b = pvalY->_get_Value().dbVal;
  const bool bDeltaX = pvalX->HasDeltaPurpose();
  const bool bDeltaY = pvalY->HasDeltaPurpose();
  double x = 0.0, y = 0.0;
  if (!KeptToBase(pux->CurrentKept(), a, bDeltaX, puy->CurrentKept(), b, bDeltaY, &x, &y)) {
    if (pux->Length() == 0 || puy->Length() == 0) return false;
    if (!pux->ToBase(a, bDeltaX, &x) || !puy->ToBase(b, bDeltaY, &y)) return false;
  }
  *px = x;
  *py = y;
  return true;
}

namespace {

void SumOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, int nOp) {
  OperandCopy ca(pvalA, pvalR), cb(pvalB, pvalR);
  CPValue* pvalAA = ca.Get()->GetApplicableValue();
  CPValue* pvalBA = cb.Get()->GetApplicableValue();
  const uint16_t nA = ArithType(pvalAA);
  const uint16_t nB = ArithType(pvalBA);
  if (nB == TY_UNDEFINED) return pvalR->Copy(*ca.Get());
  if (nA == TY_UNDEFINED) return pvalR->Copy(*cb.Get());
  if (MixedText(nA, nB)) return JoinTexts(pvalR, pvalAA, pvalBA);
  if (nA == TY_COLLECTION && nB == TY_COLLECTION) {
    ScalarResult(pvalR)->Set(int16_t{0}, 0);
    return;
  }
  if (nA == TY_COLLECTION || nB == TY_COLLECTION) {
    const bool bA = nA == TY_COLLECTION;
    pvalR->Copy(bA ? *pvalAA : *pvalBA);
    CPValue* pvalOther = bA ? pvalBA : pvalAA;
    CPValue* pvalRA = pvalR->GetApplicableValue();
    if (nOp == kOpAdd)
      *pvalRA += *pvalOther;
    else
      *pvalRA -= *pvalOther;
    return;
  }
  // The operands are apart from the result (private copies where not), so
  // their units, found once here, stay theirs while the result changes.
  UnitString* pua = pvalAA->_get_punstrUnits();
  UnitString* pub = pvalBA->_get_punstrUnits();
  TestAddable(pua, pub, nOp);
  CPValue::SIOperand a, b;
  CPValue::GetSITokensOf(pvalAA, pua, pvalBA, pub, kSIModeSum, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  CPValue* pvalRA = ScalarResult(pvalR);
  Arith(pvalRA, nOp, false, a, b, nType);
  CPValue::AssignResultantUnitsOf(pvalRA, pvalAA, pua, pub, kOpAdd);
  pvalRA->SetType(nType);
}

}  // namespace

void CPValue::MulOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  OperandCopy ca(pvalA, pvalR), cb(pvalB, pvalR);
  CPValue* pvalAA = ca.Get()->GetApplicableValue();
  CPValue* pvalBA = cb.Get()->GetApplicableValue();
  const uint16_t nA = ArithType(pvalAA);
  const uint16_t nB = ArithType(pvalBA);
  if (nA == TY_UNDEFINED || nB == TY_UNDEFINED) return pvalR->MakeUndefined();
  CPValue* pvalRA = ScalarResult(pvalR);
  pvalRA->Set(int16_t{0}, 0);
  if (MixedText(nA, nB) || (nA == TY_COLLECTION && nB == TY_COLLECTION)) return;
  if (nA == TY_COLLECTION || nB == TY_COLLECTION) {
    const bool bA = nA == TY_COLLECTION;
    pvalR->Copy(bA ? *pvalAA : *pvalBA);
    *pvalR->GetApplicableValue() *= *(bA ? pvalBA : pvalAA);
    return;
  }
  SIOperand a, b;
  GetSITokens(pvalAA, pvalBA, kSIModeScale, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  Arith(pvalRA, kOpMul, false, a, b, nType);
  AssignResultantUnits(pvalRA, pvalAA, pvalBA, kOpMul);
  pvalRA->SetType(nType);
}

void CPValue::DivOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  OperandCopy ca(pvalA, pvalR), cb(pvalB, pvalR);
  CPValue* pvalAA = ca.Get()->GetApplicableValue();
  CPValue* pvalBA = cb.Get()->GetApplicableValue();
  const uint16_t nA = ArithType(pvalAA);
  const uint16_t nB = ArithType(pvalBA);
  if (nA == TY_UNDEFINED || nB == TY_UNDEFINED) return pvalR->MakeUndefined();
  if (nA == TY_COLLECTION && nB == TY_COLLECTION) {
    ScalarResult(pvalR)->Set(int16_t{0}, 0);
    return;
  }
  TestDivisor(pvalBA);
  if (nA == TY_COLLECTION) {
    pvalR->Copy(*pvalAA);
    *pvalR->GetApplicableValue() /= *pvalBA;
    return;
  }
  if (nB == TY_COLLECTION) {
    // Each sub-value of the copy of b is divided by a.
    TestDivisor(pvalAA);
    pvalR->Copy(*pvalBA);
    *pvalR->GetApplicableValue() /= *pvalAA;
    return;
  }
  if (MixedText(nA, nB)) {
    ScalarResult(pvalR)->Set(int16_t{0}, 0);
    return;
  }
  SIOperand a, b;
  GetSITokens(pvalAA, pvalBA, kSIModeQuotient, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  CPValue* pvalRA = ScalarResult(pvalR);
  Arith(pvalRA, kOpDiv, false, a, b, nType);
  AssignResultantUnits(pvalRA, pvalAA, pvalBA, kOpDiv);
}

void CPValue::ModOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  OperandCopy ca(pvalA, pvalR), cb(pvalB, pvalR);
  CPValue* pvalAA = ca.Get()->GetApplicableValue();
  CPValue* pvalBA = cb.Get()->GetApplicableValue();
  const uint16_t nA = ArithType(pvalAA);
  const uint16_t nB = ArithType(pvalBA);
  if (nA == TY_UNDEFINED || nB == TY_UNDEFINED) return pvalR->MakeUndefined();
  if (nA == TY_COLLECTION || nB == TY_COLLECTION) {
    ScalarResult(pvalR)->Set(int16_t{0}, 0);
    return;
  }
  TestDivisor(pvalBA);
  CPValue* pvalRA = ScalarResult(pvalR);
  if (MixedText(nA, nB)) {
    pvalRA->Set(int16_t{0}, 0);
    return;
  }
  SIOperand a, b;
  GetSITokens(pvalAA, pvalBA, kSIModeScale, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  pvalRA->Set(int16_t{0}, 0);
  Arith(pvalRA, kOpMod, false, a, b, nType);
}

// --- Logical operators

namespace {

enum class Logic { kOr, kXor, kAnd };

template <class T>
T Bitwise(Logic op, T a, T b) {
  switch (op) {
    case Logic::kOr:
      return static_cast<T>(a | b);
    case Logic::kXor:
      return static_cast<T>(a ^ b);
    default:
      return static_cast<T>(a & b);
  }
}

bool Truth(Logic op, bool a, bool b) {
  switch (op) {
    case Logic::kOr:
      return a || b;
    case Logic::kXor:
      return a != b;
    default:
      return a && b;
  }
}

void LogicOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB, Logic op) {
  RequireOperands(pvalR, pvalA, pvalB);
  OperandCopy ca(pvalA, pvalR), cb(pvalB, pvalR);
  CPValue* pvalAA = ca.Get()->GetApplicableValue();
  CPValue* pvalBA = cb.Get()->GetApplicableValue();
  const uint16_t nA = ArithType(pvalAA);
  const uint16_t nB = ArithType(pvalBA);
  if (nA == TY_UNDEFINED) return pvalR->Copy(*cb.Get());
  if (nB == TY_UNDEFINED) return pvalR->Copy(*ca.Get());
  // A collection is no number and no text.
  if (MixedText(nA, nB) || nA == TY_COLLECTION || nB == TY_COLLECTION) {
    ScalarResult(pvalR)->SetBool(0);
    return;
  }
  switch (Larger(nA, nB)) {
    case TY_CHAR: {
      const char c = Bitwise<char>(op, pvalAA->FetchChar(0), pvalBA->FetchChar(0));
      ScalarResult(pvalR)->Set(c, 0);
      return;
    }
    case TY_BOOL: {
      const bool b = Truth(op, pvalAA->FetchBool() != 0, pvalBA->FetchBool() != 0);
      ScalarResult(pvalR)->SetBool(b ? 1 : 0);
      return;
    }
    case TY_SHORT: {
      const int16_t n = Bitwise<int16_t>(op, pvalAA->FetchShort(0), pvalBA->FetchShort(0));
      ScalarResult(pvalR)->Set(n, 0);
      return;
    }
    case TY_LONG: {
      const int32_t l = Bitwise<int32_t>(op, pvalAA->FetchLong(0), pvalBA->FetchLong(0));
      ScalarResult(pvalR)->Set(l, 0);
      return;
    }
    case TY_STRING: {
      const size_t nLenA = TextOf(pvalAA).Length();
      const size_t nLenB = TextOf(pvalBA).Length();
      bool b = false;
      if (op == Logic::kOr)
        b = nLenA != 0 || nLenB != 0;
      else if (op == Logic::kXor)
        b = nLenA != nLenB;
      else
        b = nLenA != 0 && nLenB != 0;
      ScalarResult(pvalR)->SetBool(b ? 1 : 0);
      return;
    }
    default:  // float, double: no logical value
      return;
  }
}

}  // namespace

void CPValue::OrOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  LogicOperator(pvalR, pvalA, pvalB, Logic::kOr);
}
void CPValue::XorOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  LogicOperator(pvalR, pvalA, pvalB, Logic::kXor);
}
void CPValue::AndOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  LogicOperator(pvalR, pvalA, pvalB, Logic::kAnd);
}

// --- Predicates

namespace {

enum class Rel { kGT, kGE, kLT, kLE };

}  // namespace

namespace {
// x rel y (see the table at the top).
int16_t Compare(CPValue* pvalX, CPValue* pvalY, Rel rel);
}  // namespace

int16_t CPValue::IsGreaterThan(CPValue* pvalY) {
  return Compare(this, pvalY, Rel::kGT);
}
int16_t CPValue::IsGreaterThanOrEqualTo(CPValue* pvalY) {
  return Compare(this, pvalY, Rel::kGE);
}
int16_t CPValue::IsLessThan(CPValue* pvalY) {
  return Compare(this, pvalY, Rel::kLT);
}
int16_t CPValue::IsLessThanOrEqualTo(CPValue* pvalY) {
  return Compare(this, pvalY, Rel::kLE);
}

namespace {

template <class T>
bool Relate(Rel rel, T x, T y) {
  switch (rel) {
    case Rel::kGT:
      return x > y;
    case Rel::kGE:
      return x >= y;
    case Rel::kLT:
      return x < y;
    default:
      return x <= y;
  }
}

// x rel y for reals, with the allowance |y| x dbTolerance.
int16_t RelateReal(Rel rel, double x, double y) {
  const double t = fabs(y) * CPValue::_get_dbTolerance();
  switch (rel) {
    case Rel::kGT:
      return x > y + t ? 1 : 0;
    case Rel::kGE:
      return x >= y - t ? 1 : 0;
    case Rel::kLT:
      return x < y - t ? 1 : 0;
    default:
      return x <= y + t ? 1 : 0;
  }
}

// The integer value of an operand read in nType (char, bool, short, long).
int64_t IntegerIn(const CPValue::SIOperand& op, uint16_t nType) {
  switch (nType) {
    case TY_CHAR:
      return static_cast<int8_t>(op.Char());
    case TY_BOOL:
      return op.Bool() != 0 ? 1 : 0;
    case TY_SHORT:
      return op.Short();
    default:
      return op.Long();
  }
}

int16_t Compare(CPValue* pvalX, CPValue* pvalY, Rel rel) {
  if (pvalY == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalY");
  if (pvalX->IsPlainNumber() && pvalY->IsPlainNumber() &&
      (pvalX->_get_nDataType() == TY_DOUBLE || pvalY->_get_nDataType() == TY_DOUBLE)) {
    // Two numbers without units: no preparation.
    return RelateReal(rel, PlainDouble(pvalX), PlainDouble(pvalY));
  }
  // Two doubles with units of their own: through the kept conversions.
  double x = 0.0, y = 0.0;
  if (CPValue::SIDoubles(pvalX, pvalY, &x, &y)) return RelateReal(rel, x, y);
  CPValue* pvalXA = pvalX->GetApplicableValue();
  CPValue* pvalYA = pvalY->GetApplicableValue();
  const uint16_t nX = ArithType(pvalXA);
  const uint16_t nY = ArithType(pvalYA);
  const bool bGreater = rel == Rel::kGT || rel == Rel::kGE;
  if (nY == TY_UNDEFINED) return bGreater ? 1 : 0;
  if (nX == TY_UNDEFINED) return bGreater ? 0 : 1;
  if (nX == TY_COLLECTION || nY == TY_COLLECTION || MixedText(nX, nY)) return 0;
  CPValue::SIOperand a, b;
  CPValue::GetSITokens(pvalXA, pvalYA, kSIModeCompare, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  if (nType == TY_STRING) {
    const int n = strcmp(TextOf(pvalXA)._get_szBuffer(), TextOf(pvalYA)._get_szBuffer());
    return Relate(rel, n, 0) ? 1 : 0;
  }
  if (nType == TY_FLOAT || nType == TY_DOUBLE) {
    const double x = a.Double();
    const double y = b.Double();
    return RelateReal(rel, x, y);
  }
  return Relate(rel, IntegerIn(a, nType), IntegerIn(b, nType)) ? 1 : 0;
}

}  // namespace

int16_t CPValue::IsEquivalentTo(CPValue* pvalY) {
  if (pvalY == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalY");
  CPValue* pvalXA = GetApplicableValue();
  CPValue* pvalYA = pvalY->GetApplicableValue();
  const uint16_t nX = ArithType(pvalXA);
  const uint16_t nY = ArithType(pvalYA);
  if (nX == TY_UNDEFINED || nY == TY_UNDEFINED) return nX == nY ? 1 : 0;
  if (MixedText(nX, nY)) return 0;
  UnitString* pux = pvalXA->UnitsObject();
  UnitString* puy = pvalYA->UnitsObject();
  if (pux != nullptr && puy != nullptr && pux->_get_nUnitID() != puy->_get_nUnitID()) return 0;
  if (nX == TY_COLLECTION || nY == TY_COLLECTION) {
    if (nX != nY || pvalXA->GetSubvalueCount() != pvalYA->GetSubvalueCount()) return 0;
    std::vector<CPValue*> vY;
    vY.reserve(pvalYA->GetSubvalueCount());
    pvalYA->ForEachSub([&](CPValue* pval) {
      vY.push_back(pval);
      return false;
    });
    size_t i = 0;
    bool bSame = true;
    pvalXA->ForEachSub([&](CPValue* pval) {
      bSame = i < vY.size() && pval->IsEquivalentTo(vY[i++]) != 0;
      return !bSame;
    });
    return bSame ? 1 : 0;
  }
  SIOperand a, b;
  GetSITokensOf(pvalXA, pux, pvalYA, puy, kSIModeCompare, &a, &b);
  const uint16_t nType = Larger(a.nType, b.nType);
  if (nType == TY_STRING)
    return strcmp(TextOf(pvalXA)._get_szBuffer(), TextOf(pvalYA)._get_szBuffer()) == 0 ? 1 : 0;
  if (nType == TY_FLOAT || nType == TY_DOUBLE) {
    const double x = a.Double();
    const double y = b.Double();
    const double t = fabs(y) * dbTolerance;
    return (y - t <= x && x <= y + t) ? 1 : 0;
  }
  return IntegerIn(a, nType) == IntegerIn(b, nType) ? 1 : 0;
}

// --- Comparison operators

void CPValue::LessOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  const int16_t b = pvalA->IsLessThan(pvalB);
  ScalarResult(pvalR)->SetBool(b);
}
void CPValue::LEOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  const int16_t b = pvalA->IsLessThanOrEqualTo(pvalB);
  ScalarResult(pvalR)->SetBool(b);
}
void CPValue::GreaterOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  const int16_t b = pvalA->IsGreaterThan(pvalB);
  ScalarResult(pvalR)->SetBool(b);
}
void CPValue::GEOperator(CPValue* pvalR, CPValue* pvalA, CPValue* pvalB) {
  RequireOperands(pvalR, pvalA, pvalB);
  const int16_t b = pvalA->IsGreaterThanOrEqualTo(pvalB);
  ScalarResult(pvalR)->SetBool(b);
}

// --- Not, Neg, CanPromoteTo

void CPValue::NotOperator(CPValue* pvalX) {
  if (pvalX == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalX");
  CPValue* pvalXA = pvalX->GetApplicableValue();
  switch (ArithType(pvalXA)) {
    case TY_UNDEFINED:
      pvalX->Copy(*this);
      return;
    case TY_CHAR:
      pvalXA->Set(static_cast<char>(pvalXA->FetchChar(0) == 0 ? 1 : 0), 0);
      return;
    case TY_BOOL:
      pvalXA->SetBool(pvalXA->FetchBool() != 0 ? 0 : 1);
      return;
    case TY_SHORT:
      pvalXA->Set(static_cast<int16_t>(pvalXA->FetchShort(0) == 0 ? 1 : 0), 0);
      return;
    case TY_LONG:
      pvalXA->Set(static_cast<int32_t>(pvalXA->FetchLong(0) == 0 ? 1 : 0), 0);
      return;
    case TY_FLOAT:
      pvalXA->Set(pvalXA->FetchFloat(0) == 0.0f ? 1.0f : 0.0f, 0);
      return;
    case TY_DOUBLE:
      pvalXA->Set(pvalXA->FetchDouble() == 0.0 ? 1.0 : 0.0);
      return;
    default:  // texts and collections
      return;
  }
}

void CPValue::NegOperator(CPValue* pvalX) {
  if (pvalX == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalX");
  CPValue* pvalXA = pvalX->GetApplicableValue();
  switch (ArithType(pvalXA)) {
    case TY_UNDEFINED:
      pvalX->Copy(*this);
      return;
    case TY_CHAR:
      pvalXA->Set(WrapChar(-static_cast<int>(static_cast<int8_t>(pvalXA->FetchChar(0)))), 0);
      return;
    case TY_BOOL:
      pvalXA->SetBool(pvalXA->FetchBool() != 0 ? 0 : 1);
      return;
    case TY_SHORT:
      pvalXA->Set(WrapShort(-static_cast<int>(pvalXA->FetchShort(0))), 0);
      return;
    case TY_LONG:
      pvalXA->Set(WrapLong(-static_cast<int64_t>(pvalXA->FetchLong(0))), 0);
      return;
    case TY_FLOAT:
      pvalXA->Set(-pvalXA->FetchFloat(0), 0);
      return;
    case TY_DOUBLE:
      pvalXA->Set(-pvalXA->FetchDouble());
      return;
    case TY_COLLECTION:
      // Each sub-value in its own right (an undefined one stays so).
      pvalXA->ForEachSub([](CPValue* pval) {
        pval->NegOperator(pval);
        return false;
      });
      return;
    default:  // texts
      return;
  }
}

int16_t CPValue::CanPromoteTo(uint16_t nType) {
  if (nType == TY_COLLECTION) return 0;
  return static_cast<int16_t>(nType) >= static_cast<int16_t>(GetApplicableValue()->FetchType()) ? 1
                                                                                                : 0;
}

}  // namespace palladin

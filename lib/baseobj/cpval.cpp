// CPValue core: construction, optional fields, typing, typed setting and
// reading, attributes, and the containment relations of the navigable graph.
//
// Map: construction and state (top), optional fields, type, setting and
// reading, attributes, Navigable. The sub-values, selector and parent live
// in cpval_sub.cpp; the text forms in cpval_text.cpp; the arithmetic in
// cpval_arith.cpp; bounds and units in cpval_units.cpp.
#include <palladin/baseobj/cpval.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <typeinfo>

#include <palladin/cpcoll/cpdict.h>

#include <palladin/baseobj/cpval_internal.h>
#include <palladin/baseobj/unitstr.h>

namespace palladin {

using cpval_detail::kMaxDepth;
using cpval_detail::kModule;

namespace {

// Pointers the optional-field array grows by (three fill the smallest
// block malloc hands out).
constexpr int kOptionalStep = 3;

}  // namespace

// One tolerance is shared by every CPValue; the Tolerance attribute reads and writes it, so
// setting it through one value changes it for all.
double CPValue::dbTolerance = 1e-9;

// --- Construction and state

void CPValue::InitDefault() {
  // Every constructor runs this first, so the destructor and ClearContent find null pointers or
  // owned objects; selector -1 means no sub-value is selected, and the flags start with only units
  // preservation on.
  pvalParent = nullptr;
  pclValues = nullptr;
  ppvOptional = nullptr;
  ulFlags = kPreserveUnitsOnAssignment;
  nOptionalMask = 0;
  nSelector = -1;
  nEnumIndex = -1;
  nEnumRelation = 0;
  nSubState = 0;
  nSlotKinds = 0;
  pprxBound = nullptr;
  ulNameHash = NameHash(_get_szName());
}

// 32-bit FNV-1a over the name's bytes; a null name hashes to 0. The result is kept in ulNameHash
// and recomputed on every rename.
uint32_t CPValue::NameHash(const char* szName) {
  if (szName == nullptr) return 0;
  uint32_t ul = 2166136261u;
  for (const unsigned char* pc = reinterpret_cast<const unsigned char*>(szName); *pc != 0; ++pc)
    ul = (ul ^ *pc) * 16777619u;
  return ul;
}

// The parent is told the old name so it can find this sub-value under it; the answer is always
// false.
bool CPValue::vnameChanged(char* pcOld) noexcept {
  ulNameHash = NameHash(_get_szName());
  if (pvalParent != nullptr) pvalParent->SubRenamed(this, pcOld);
  return false;
}

CPValue::CPValue() {
  InitDefault();
}

// The bases start empty; Copy then fills the state and the sub-values.
CPValue::CPValue(const CPValue& val)
    : Createable(), NamedObject(), Token(), Navigable(), Recyclable() {
  InitDefault();
  Copy(val);
}

// Goes through operator=, whose units check cannot fire here because a fresh value holds no units
// of its own.
CPValue::CPValue(const CPValue* pvalFrom) {
  InitDefault();
  if (pvalFrom == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalFrom");
  *this = *pvalFrom;
}

// Only the token part is taken; units, bounds and sub-values stay empty.
CPValue::CPValue(const Token& tok) {
  InitDefault();
  Token::Copy(tok);
}

// Content goes first, then the counted slots ClearContent keeps, then the owned references list
// and attributes dictionary with each element released; each removal shrinks the mask, and free
// takes whatever array is left.
CPValue::~CPValue() {
  ClearContent();
  SetCounted(kSlotUpperBound, nullptr);
  SetCounted(kSlotLowerBound, nullptr);
  SetCounted(kSlotContext, nullptr);
  if (CPList* plst = static_cast<CPList*>(SetOptional(kSlotReferences, nullptr))) {
    plst->DestroyAll([](void* pv, void*) { static_cast<CPString*>(pv)->Release(); });
    delete plst;
  }
  if (CPDictionary* pdct = static_cast<CPDictionary*>(SetOptional(kSlotAttributes, nullptr))) {
    pdct->DestroyAll([](void* pv, void*) { static_cast<CPValue*>(pv)->Release(); });
    delete pdct;
  }
  free(ppvOptional);
}

// Bounds, context, references and attributes survive; only the content, units and purpose go.
void CPValue::ClearContent() {
  SubRemoveAll();
  delete pclValues;
  pclValues = nullptr;
  SetCounted(kSlotUnits, nullptr);
  SetCounted(kSlotPurpose, nullptr);
  _set_pvVector(nullptr);
  Token::UnInitialize();
}

void CPValue::UnInitializeObject() {
  if ((ulFlags & kBoundToProxy) != 0) return;
  ClearContent();
}

void CPValue::InitializeObject() {
  // The proxy bit is read before UnInitializeObject runs; only three flags survive the reset, and
  // the unused bits are cleared for bound values as well.
  const bool bProxy = (ulFlags & kBoundToProxy) != 0;
  UnInitializeObject();
  if (!bProxy) {
    Token::UnInitialize();
    ulFlags &= kPreserveUnitsOnAssignment | kCannotAssumeUndefinedState | kBoundToProxy;
    nSelector = -1;
    // The parent link of a held sub-value stays: dropping it would hide
    // the holder from the cycle checks.
    if (!IsHeld()) pvalParent = nullptr;
  }
  ulFlags &= ~kUnusedBits;
}

// --- Optional fields

uint8_t CPValue::SlotKindsNow() const {
  // Computed from this value's own slots only: units of exact type UnitString (typeid, so a
  // subclass does not count) and a purpose text of DeltaTemp or PressureDrop.
  uint8_t n = 0;
  // The units slot holds a CPString or a UnitString (see UnitsObject).
  if (void* pv = OptionalAt(kSlotUnits)) {
    const Createable* p = static_cast<Createable*>(pv);
    if (typeid(*p) == typeid(UnitString)) n |= kKindUnitString;
  }
  if (void* pv = OptionalAt(kSlotPurpose)) {
    const char* sz = static_cast<CPString*>(static_cast<Createable*>(pv))->_get_szBuffer();
    if (sz != nullptr && (strcmp(sz, "DeltaTemp") == 0 || strcmp(sz, "PressureDrop") == 0))
      n |= kKindDeltaPurpose;
  }
  return n;
}

void* CPValue::SetOptional(int nSlot, void* pv) {
  void* pvOld = StoreOptional(nSlot, pv);
  // Units and purpose texts are never changed in place (a new text is a new
  // object in the slot), so the kinds follow the slot changes.
  if (nSlot == kSlotUnits || nSlot == kSlotPurpose) nSlotKinds = SlotKindsNow();
  return pvOld;
}

// Slot n uses bit n-1 of nOptionalMask, and the array holds only set slots, in slot order, at the
// count of set bits below. Example: mask 1011 (slots 1, 2, 4), setting slot 3: nPos 2, nCount 3, a
// multiple of 3, so the array grows to 6, slot 4 moves up one and the mask becomes 1111.
void* CPValue::StoreOptional(int nSlot, void* pv) {
  const uint16_t nBit = static_cast<uint16_t>(1u << (nSlot - 1));
  // Clearing an absent slot changes nothing and answers null.
  if (pv == nullptr && (nOptionalMask & nBit) == 0) return nullptr;
  const int nPos = CountSlots(nOptionalMask & (nBit - 1u));
  const int nCount = CountSlots(nOptionalMask);
  if ((nOptionalMask & nBit) != 0) {
    void* pvOld = ppvOptional[nPos];
    // Replacing a set slot moves nothing and hands back the old pointer.
    if (pv != nullptr) {
      ppvOptional[nPos] = pv;
      return pvOld;
    }
    memmove(ppvOptional + nPos, ppvOptional + nPos + 1, sizeof(void*) * (nCount - nPos - 1));
    nOptionalMask = static_cast<uint16_t>(nOptionalMask & ~nBit);
    // A value with no optional fields left holds no array.
    if (nOptionalMask == 0) {
      free(ppvOptional);
      ppvOptional = nullptr;
    }
    return pvOld;
  }
  if (pv == nullptr) return nullptr;
  // The array grows kOptionalStep pointers at a time and shrinks only when
  // it empties, so a slot removed and set again costs no allocation.
  if (nCount % kOptionalStep == 0) {
    void** ppvNew =
        static_cast<void**>(realloc(ppvOptional, sizeof(void*) * (nCount + kOptionalStep)));
    // realloc of a null array allocates; on failure the old array and mask are left as they were.
    if (ppvNew == nullptr) throw std::bad_alloc();
    ppvOptional = ppvNew;
  }
  memmove(ppvOptional + nPos + 1, ppvOptional + nPos, sizeof(void*) * (nCount - nPos));
  ppvOptional[nPos] = pv;
  nOptionalMask = static_cast<uint16_t>(nOptionalMask | nBit);
  return nullptr;
}

// The new reference is added before the old one is dropped, so storing the object a slot already
// holds keeps it alive; the old pointer is released only after it has left the slot.
void CPValue::SetCounted(int nSlot, Createable* p) {
  if (p == nullptr && nOptionalMask == 0) return;
  if (p != nullptr) p->AddRef();
  // Slots of counted pointers hold Createable-derived objects; the stored
  // pointer is the most derived one, converted back by the accessor.
  void* pvOld = SetOptional(nSlot, p != nullptr ? static_cast<void*>(p) : nullptr);
  if (pvOld != nullptr) static_cast<Createable*>(pvOld)->Release();
}

// Looks in this value, then up the parents, stopping after the first collection: a scalar inside a
// collection sees the collection's slots but nothing above it. kMaxDepth bounds the walk even if
// parent links loop.
void* CPValue::InheritedOptional(int nSlot) const {
  int nDepth = 0;
  for (const CPValue* pval = this; pval != nullptr && nDepth < kMaxDepth;
       pval = pval->pvalParent, ++nDepth) {
    if (void* pv = pval->OptionalAt(nSlot)) return pv;
    if (pval->IsCollection()) return nullptr;
  }
  return nullptr;
}

// Bounds are stored as Createable* (the CPValue's Createable subobject).
CPValue* CPValue::_get_pvalUpperBound() const {
  // dynamic_cast answers null for a slot object that is not a CPValue.
  return dynamic_cast<CPValue*>(static_cast<Createable*>(InheritedOptional(kSlotUpperBound)));
}
CPValue* CPValue::_get_pvalLowerBound() const {
  return dynamic_cast<CPValue*>(static_cast<Createable*>(InheritedOptional(kSlotLowerBound)));
}
void CPValue::_set_pvalUpperBound(CPValue* pval) {
  SetCounted(kSlotUpperBound, pval);
}
void CPValue::_set_pvalLowerBound(CPValue* pval) {
  SetCounted(kSlotLowerBound, pval);
}

const char* CPValue::_get_szUnits() const {
  // Inherited: a value without units of its own reports the nearest holder's within the walk's
  // limits.
  auto* pstr = static_cast<CPString*>(static_cast<Createable*>(InheritedOptional(kSlotUnits)));
  return pstr != nullptr ? pstr->_get_szBuffer() : nullptr;
}

void CPValue::_set_szUnits(const char* sz) {
  // Null and empty both clear the units, whereas a purpose is cleared only by null, so an empty
  // purpose text is stored.
  if (sz == nullptr || sz[0] == '\0') return SetCounted(kSlotUnits, nullptr);
  CPString* pstr = new CPString(sz);
  SetCounted(kSlotUnits, pstr);
}

const char* CPValue::_get_szPurpose() const {
  auto* pstr = static_cast<CPString*>(static_cast<Createable*>(InheritedOptional(kSlotPurpose)));
  return pstr != nullptr ? pstr->_get_szBuffer() : nullptr;
}

void CPValue::_set_szPurpose(const char* sz) {
  if (sz == nullptr) return SetCounted(kSlotPurpose, nullptr);
  SetCounted(kSlotPurpose, new CPString(sz));
}

Navigable* CPValue::_get_pnvgContext() const {
  return dynamic_cast<Navigable*>(static_cast<Createable*>(InheritedOptional(kSlotContext)));
}

void CPValue::_set_pnvgContext(Navigable* pnvg) {
  SetCounted(kSlotContext, pnvg);
}

// --- Type

uint16_t CPValue::GetType() const {
  // A collection with a selected sub-value reports that sub-value's type.
  return const_cast<CPValue*>(this)->GetApplicableValue()->RoutedType();
}

int16_t CPValue::MatchType(uint16_t nType) const {
  // TY_COLLECTION is tested on this value itself, every other type on the applicable value.
  if (nType == TY_COLLECTION) return IsCollection();
  return GetType() == nType ? 1 : 0;
}

int16_t CPValue::IsStringType() const {
  // Uses this value's own data type, not the selected sub-value's.
  const uint16_t n = _get_nDataType();
  return (n == TY_STRING || n == TY_COMMENT) ? 1 : 0;
}

void CPValue::_set_nDataType(uint16_t nType) {
  // Unlike SetType, drops content, units and purpose and carries no text over; a bound value's
  // type stays the proxy's.
  ClearContent();
  nSelector = -1;
  if ((ulFlags & kBoundToProxy) == 0) Token::_set_nDataType(nType);
}

void CPValue::SetType(uint16_t nType) {
  // The token part of a bound value is the proxy's.
  if ((ulFlags & kBoundToProxy) != 0) return;
  const uint16_t nOld = _get_nDataType();
  if (nType == nOld) return;
  if (nOld == TY_UNDEFINED) {
    Token::_set_nDataType(nType);
    return;
  }
  // The old content is taken as text and parsed back in the new type, unless either type is a
  // collection; units and purpose are kept.
  CPString strText = GetAsString(6);
  // Collections lose their sub-values when they become scalars.
  SubRemoveAll();
  delete pclValues;
  pclValues = nullptr;
  nSelector = -1;
  Token::UnInitialize();
  Token::_set_nDataType(nType);
  if (nType != TY_COLLECTION && nOld != TY_COLLECTION)
    Token::SetValueFromString(strText._get_szBuffer());
}

// --- Applicable value

CPValue* CPValue::GetApplicableValue() {
  if (IsCollection() && nSelector >= 0) {
    // A selector beyond the sub-values finds none and falls back to this value.
    if (CPValue* pval = SubAt(static_cast<uint32_t>(nSelector))) return pval;
  }
  return this;
}

// --- Setting

void CPValue::Set(char c, uint8_t nIndex) {
  // The numeric setters test bounds on the applicable value before storing; the text and bool
  // setters skip that test.
  CPValue* pvalA = GetApplicableValue();
  pvalA->TestBounds(static_cast<double>(c));
  pvalA->SetValue(c, static_cast<int16_t>(nIndex));
}
void CPValue::Set(int16_t n, uint8_t nIndex) {
  CPValue* pvalA = GetApplicableValue();
  pvalA->TestBounds(static_cast<double>(n));
  pvalA->SetValue(n, static_cast<int16_t>(nIndex));
}
void CPValue::Set(int32_t l, uint8_t nIndex) {
  CPValue* pvalA = GetApplicableValue();
  pvalA->TestBounds(static_cast<double>(l));
  pvalA->SetValue(l, static_cast<int16_t>(nIndex));
}
void CPValue::Set(float f, uint8_t nIndex) {
  CPValue* pvalA = GetApplicableValue();
  pvalA->TestBounds(static_cast<double>(f));
  pvalA->SetValue(f, static_cast<int16_t>(nIndex));
}
void CPValue::Set(double db) {
  CPValue* pvalA = GetApplicableValue();
  pvalA->TestBounds(db);
  pvalA->SetValue(db);
}
void CPValue::Set(const char* szText) {
  GetApplicableValue()->SetValue(szText);
}
void CPValue::SetBool(int16_t b) {
  GetApplicableValue()->SetValueBool(b);
}

void CPValue::Set(const CPValue* pvalFrom) {
  if (pvalFrom == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalFrom");
  // Setting through a pointer is refused in any value whose top parent is locked; exception 321
  // carries this value's name.
  CPValue* pvalTop = GetTopParent();
  if (pvalTop->IsLocked()) {
    const char* szName = _get_szName();
    throw Exception(321, szName != nullptr ? szName : "");
  }
  Set(*pvalFrom);
}

void CPValue::Set(const CPValue& val) {
  CPValue* pvalA = GetApplicableValue();
  if (&val == pvalA) return;
  if (val.RoutedType() != TY_UNDEFINED) {
    if (val.IsNumericType()) pvalA->TestBounds(val.FetchDouble());
  } else if (_get_bCannotAssumeUndefinedState()) {
    const char* szName = _get_szName();
    throw Exception(350, szName != nullptr ? szName : "");
  }
  *pvalA = val;
}

CPValue& CPValue::operator=(const Token& tok) {
  if (static_cast<const Token*>(this) == &tok) return *this;
  // The token may live inside this value's own tree: copy it first.
  Token tokCopy(tok);
  InitializeObject();
  CopyTokenPart(tokCopy, nullptr);
  return *this;
}

CPValue& CPValue::operator=(const CPValue& val) {
  if (&val == this) return *this;
  // Units conflict only when preservation is on and both values hold units of their own. For own
  // units m and source units ft, exception 1344 carries "From m To: ft".
  const char* szMine = OptionalAt(kSlotUnits) != nullptr ? _get_szUnits() : nullptr;
  const char* szTheirs = val.OptionalAt(kSlotUnits) != nullptr ? val._get_szUnits() : nullptr;
  if (_get_bPreserveUnitsOnAssignment() && szMine != nullptr && szTheirs != nullptr &&
      strcmp(szMine, szTheirs) != 0) {
    CPString strDetail("From ");
    strDetail += szMine;
    strDetail += " To: ";
    strDetail += szTheirs;
    throw Exception(1344, strDetail._get_szBuffer());
  }
  Copy(val);
  return *this;
}

void CPValue::Copy(const CPValue& val) {
  if (&val == this) return;
  // The source may be a descendant of this value (or share its tree), which
  // InitializeObject would destroy: work from a private snapshot then.
  if (val.IsSelfOrAncestor(this)) {
    // The snapshot carries its own reference; ReleaseAtEnd drops it whether the nested Copy
    // returns or throws.
    CPValue* pvalSnap = new CPValue(val);
    pvalSnap->AddRef();
    struct ReleaseAtEnd {
      CPValue* p;
      ~ReleaseAtEnd() { p->Release(); }
    } rel{pvalSnap};
    Copy(*pvalSnap);
    return;
  }
  // InitializeObject may clear the parent link; this value keeps its place in its own tree.
  CPValue* pvalKeepParent = pvalParent;
  InitializeObject();
  pvalParent = pvalKeepParent;
  CopyTokenPart(val, val.pprxBound);
  ulFlags = (ulFlags & ~(kDefStatusMask | kDefStatusReason)) |
            (val.ulFlags & (kDefStatusMask | kDefStatusReason));
  // The value is tested before the source's bounds are adopted, so it must meet the bounds this
  // value already has, own or inherited; own bounds stay, and the source's fill only empty slots.
  if (val.IsNumericType()) TestBounds(val.FetchDouble());
  if (OptionalAt(kSlotUpperBound) == nullptr)
    SetCounted(kSlotUpperBound, static_cast<Createable*>(val.OptionalAt(kSlotUpperBound)));
  if (OptionalAt(kSlotLowerBound) == nullptr)
    SetCounted(kSlotLowerBound, static_cast<Createable*>(val.OptionalAt(kSlotLowerBound)));
  SetFlag(kCannotAssumeUndefinedState, val._get_bCannotAssumeUndefinedState());
  // Units, purpose and context are shared with the source by reference, not duplicated.
  SetCounted(kSlotUnits, static_cast<Createable*>(val.OptionalAt(kSlotUnits)));
  SetCounted(kSlotPurpose, static_cast<Createable*>(val.OptionalAt(kSlotPurpose)));
  SetCounted(kSlotContext, static_cast<Createable*>(val.OptionalAt(kSlotContext)));
  CopyReferencesFrom(val);
  if (val.IsCollection()) {
    ulFlags &= ~kSublistRepresentation;
    Token::_set_nDataType(TY_COLLECTION);
    if (val.pclValues != nullptr) {
      EnsureCollection();
      const uint32_t nCount = val.GetSubvalueCount();
      // Each sub-value is a deep copy carrying the source sub-value's name, one reference held by
      // this collection, and this value as parent.
      for (uint32_t i = 0; i < nCount; ++i) {
        const CPValue* pvalSub = val.SubAt(i);
        CPValue* pvalNew = new CPValue(*pvalSub);
        pvalNew->_set_szName(pvalSub->_get_szName());
        pvalNew->AddRef();
        pvalNew->pvalParent = this;
        SubInsert(pvalNew);
      }
    }
    nSelector = val.nSelector;
  }
  // Extra attributes go through SetAttribute, so any key this value already holds keeps its value.
  CopyExtraAttributes(&val);
}

// --- Reading

char CPValue::GetAsChar() {
  // Each reader takes its value from the selected sub-value when there is one.
  return GetApplicableValue()->FetchChar(0);
}
int16_t CPValue::GetAsShort(uint8_t nIndex) {
  return GetApplicableValue()->FetchShort(static_cast<int16_t>(nIndex));
}
int16_t CPValue::GetAsBool() {
  return GetApplicableValue()->FetchBool();
}
int32_t CPValue::GetAsLong() {
  return GetApplicableValue()->FetchLong(0);
}
float CPValue::GetAsFloat(uint8_t nIndex) {
  return GetApplicableValue()->FetchFloat(static_cast<int16_t>(nIndex));
}
double CPValue::GetAsDouble() {
  return GetApplicableValue()->FetchDouble();
}

// --- Attributes

namespace {

// Names handled by code instead of the attribute dictionary; ValCount can be read, but
// SetAttribute passes over it.
const char* const kReservedNames[] = {
    "UnitString",
    "UpperBound",
    "LowerBound",
    "Vector",
    "Parent",
    "DefinitionStatus",
    "DefinitionStatusReason",
    "LockStatus",
    "LockStatusReason",
    "DataType",
    "RelationEncoder",
    "PreserveUnitsOnAssignment",
    "CannotAssumeUndefinedState",
    "Purpose",
    "Selector",
    "ValueParameter",
    "ValCount",
    "Tolerance",
};

}  // namespace

// Exact, case-sensitive match against the reserved list.
bool CPValue::IsReservedAttribute(const char* szName) {
  if (szName == nullptr) return false;
  for (const char* sz : kReservedNames)
    if (strcmp(sz, szName) == 0) return true;
  return false;
}

CPDictionary* CPValue::Attributes(bool bCreate) {
  auto* pdct = static_cast<CPDictionary*>(OptionalAt(kSlotAttributes));
  // The dictionary is made on the first write; with bCreate false the answer is null when there is
  // none.
  if (pdct == nullptr && bCreate) {
    pdct = new CPDictionary(256);
    if (pdct == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pdctAttributes");
    SetOptional(kSlotAttributes, pdct);
  }
  return pdct;
}

// The answer carries one reference for the caller.
CPValue* CPValue::NewShort(int16_t n) {
  CPValue* pval = new CPValue();
  if (pval == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pvalNew");
  pval->AddRef();
  pval->SetValue(n);
  return pval;
}

int16_t CPValue::SetAttribute(const char* szName, CPValue* pval) {
  if (szName == nullptr || pval == nullptr) return 0;
  const auto Is = [&](const char* sz) { return strcmp(szName, sz) == 0; };
  // For an extra attribute, a key already present keeps its first value and answers 1 without
  // taking a reference to pval; a new key holds one reference, released by DeleteAttribute or the
  // destructor.
  if (!IsReservedAttribute(szName)) {
    // A value holding a reference to itself or to a holder of itself would
    // never be freed.
    if (IsSelfOrAncestor(pval)) return 0;
    CPDictionary* pdct = Attributes(true);
    if (pdct->FindKeyString(szName) != nullptr) return 1;
    pval->AddRef();
    pdct->AddKeyString(szName, pval);
    return 1;
  }
  // Reserved names change the value's own state and always answer 0; Tolerance changes the
  // tolerance of every value.
  if (Is("UnitString")) {
    _set_szUnits(pval->GetAsString(6)._get_szBuffer());
  } else if (Is("UpperBound")) {
    // A bound that is this value or one of its holders is ignored.
    if (!IsSelfOrAncestor(pval)) _set_pvalUpperBound(pval);
  } else if (Is("LowerBound")) {
    if (!IsSelfOrAncestor(pval)) _set_pvalLowerBound(pval);
  } else if (Is("Vector")) {
    // A number names no block this value owns: freeing it would free
    // whatever lies at that address. Refused.
  } else if (Is("Parent")) {
    _set_pvalParent(pval);
  } else if (Is("DefinitionStatus")) {
    SetDefineStatus(static_cast<uint8_t>(pval->GetAsChar()));
  } else if (Is("DefinitionStatusReason")) {
    SetDefineReason(pval->GetAsBool());
  } else if (Is("LockStatus")) {
    SetLockedStatus(pval->GetAsBool());
  } else if (Is("LockStatusReason")) {
    SetLockedReason(pval->GetAsBool());
  } else if (Is("DataType")) {
    SetType(static_cast<uint16_t>(pval->GetAsShort(0)));
  } else if (Is("RelationEncoder")) {
    _set_bRelationEncoder(pval->GetAsBool());
  } else if (Is("PreserveUnitsOnAssignment")) {
    _set_bPreserveUnitsOnAssignment(pval->GetAsBool());
  } else if (Is("CannotAssumeUndefinedState")) {
    _set_bCannotAssumeUndefinedState(pval->GetAsBool());
  } else if (Is("Purpose")) {
    _set_szPurpose(pval->GetAsString(6)._get_szBuffer());
  } else if (Is("Selector")) {
    _set_nSelector(pval->GetAsShort(0), 0);
  } else if (Is("ValueParameter")) {
    _set_bValueParameter(pval->GetAsBool());
  } else if (Is("Tolerance")) {
    dbTolerance = pval->GetAsDouble();
  }
  return 0;
}

// Ownership depends on the name: extra attributes, bounds and Parent are borrowed, while each
// other reserved name answers a new value holding one reference the caller must release.
CPValue* CPValue::GetAttribute(const char* szName) {
  if (szName == nullptr) return nullptr;
  const auto Is = [&](const char* sz) { return strcmp(szName, sz) == 0; };
  if (!IsReservedAttribute(szName)) {
    CPDictionary* pdct = Attributes(false);
    return pdct != nullptr ? static_cast<CPValue*>(pdct->FindKeyString(szName)) : nullptr;
  }
  // Text results start undefined and stay so when the text is null.
  const auto NewText = [&](const char* sz) {
    CPValue* pval = NewShort(0);
    pval->Token::UnInitialize();
    if (sz != nullptr) pval->SetValue(sz);
    return pval;
  };
  if (Is("UnitString")) return NewText(_get_szUnits());
  if (Is("Purpose")) return NewText(_get_szPurpose());
  if (Is("UpperBound")) return _get_pvalUpperBound();
  if (Is("LowerBound")) return _get_pvalLowerBound();
  if (Is("Parent")) return pvalParent;
  if (Is("Vector")) {
    CPValue* pval = NewShort(0);
    pval->Token::UnInitialize();
    if (void* pv = _get_pvVector())
      pval->SetValue(static_cast<int32_t>(reinterpret_cast<intptr_t>(pv)));
    return pval;
  }
  if (Is("DefinitionStatus")) return NewShort(IsDefined());
  // Any reason at all reads as 3, none as 0.
  if (Is("DefinitionStatusReason")) return NewShort(WhyNotDefined() != 0 ? 3 : 0);
  if (Is("LockStatus")) return NewShort(IsLocked());
  if (Is("LockStatusReason")) return NewShort(WhyLocked());
  if (Is("DataType")) return NewShort(static_cast<int16_t>(GetType()));
  if (Is("RelationEncoder")) return NewShort(_get_bRelationEncoder());
  if (Is("PreserveUnitsOnAssignment")) return NewShort(_get_bPreserveUnitsOnAssignment());
  if (Is("CannotAssumeUndefinedState")) return NewShort(_get_bCannotAssumeUndefinedState());
  if (Is("Selector")) return NewShort(nSelector);
  if (Is("ValCount")) return NewShort(static_cast<int16_t>(GetSubvalueCount()));
  if (Is("ValueParameter")) {
    CPValue* pval = NewShort(0);
    pval->SetValue(static_cast<char>(_get_bValueParameter()));
    return pval;
  }
  if (Is("Tolerance")) {
    CPValue* pval = NewShort(0);
    pval->SetValue(dbTolerance);
    return pval;
  }
  return nullptr;
}

int16_t CPValue::DeleteAttribute(const char* szName) {
  if (szName == nullptr) return 0;
  const auto Is = [&](const char* sz) { return strcmp(szName, sz) == 0; };
  // Answers 0 only when no dictionary exists; a missing key still answers 1. A value that is found
  // loses the dictionary's reference.
  if (!IsReservedAttribute(szName)) {
    CPDictionary* pdct = Attributes(false);
    if (pdct == nullptr) return 0;
    if (auto* pval = static_cast<CPValue*>(pdct->FindKeyString(szName))) {
      pdct->DetachKeyString(szName);
      pval->Release();
    }
    return 1;
  }
  if (Is("UnitString"))
    _set_szUnits(nullptr);
  else if (Is("UpperBound"))
    _set_pvalUpperBound(nullptr);
  else if (Is("LowerBound"))
    _set_pvalLowerBound(nullptr);
  else if (Is("Vector"))
    _set_pvVector(nullptr);
  else if (Is("Parent")) {
    // A held sub-value keeps its holder as parent.
    if (IsHeld()) return 0;
    pvalParent = nullptr;
  } else if (Is("DefinitionStatus"))
    SetDefineStatus(0);
  else if (Is("DefinitionStatusReason"))
    SetDefineReason(0);
  else if (Is("LockStatus"))
    SetLockedStatus(0);
  else if (Is("LockStatusReason"))
    SetLockedReason(0);
  else if (Is("DataType"))
    SetType(TY_UNDEFINED);
  else if (Is("RelationEncoder"))
    _set_bRelationEncoder(0);
  else if (Is("PreserveUnitsOnAssignment"))
    _set_bPreserveUnitsOnAssignment(0);
  else if (Is("CannotAssumeUndefinedState"))
    _set_bCannotAssumeUndefinedState(0);
  else if (Is("Purpose"))
    _set_szPurpose(nullptr);
  else if (Is("Selector"))
    nSelector = -1;
  else if (Is("ValueParameter"))
    _set_bValueParameter(0);
  else if (Is("Tolerance"))
    dbTolerance = 0.0;
  // Every reserved name answers 1 except Parent on a held value; deleting Tolerance leaves the
  // shared tolerance at 0, not at the initial 1e-9.
  return 1;
}

void CPValue::CopyExtraAttributes(const CPValue* pvalFrom) {
  // Copying from itself or from nothing does nothing.
  if (pvalFrom == nullptr || pvalFrom == this) return;
  auto* pdct = static_cast<CPDictionary*>(pvalFrom->OptionalAt(kSlotAttributes));
  if (pdct == nullptr) return;
  pdct->ForEach(
      [](void* pvValue, void* pvData, void* pvKey) {
        // ForEach passes value, data, key; data is this value, so each entry goes through its
        // SetAttribute with that method's cycle and duplicate rules.
        static_cast<CPValue*>(pvData)->SetAttribute(static_cast<CPString*>(pvKey)->_get_szBuffer(),
                                                    static_cast<CPValue*>(pvValue));
      },
      const_cast<CPValue*>(this));
}

}  // namespace palladin

// CPValue as a node of the navigable graph: containment (sub-values and
// parent), named relations (attributes), references (path texts followed
// from the context), the related-node enumeration, and the walks by
// moniker.
//
// Map: references, relations, enumeration, node handles, monikers, proxy
// routing of the setters and readers.
#include <palladin/baseobj/cpval.h>

#include <string.h>

#include <string>
#include <vector>

#include <palladin/baseobj/mnkr.h>
#include <palladin/baseobj/proxyval.h>
#include <palladin/cpcoll/cpdict.h>

#include <palladin/baseobj/cpval_internal.h>

namespace palladin {

using cpval_detail::kModule;

namespace {

// The bit position of the enumeration kind inside ulFlags: GetFirstRelatedNode shifts each kEnum*
// code up by it, and GetNextRelatedNode reads it back through _get_nEnumKind.
constexpr uint32_t kEnumShift = 11;
constexpr const char* kAttrPrefix = "Attr_";
// Must equal strlen(kAttrPrefix); AttributeNameOf skips this many characters.
constexpr size_t kAttrPrefixLength = 5;

// Nesting of reference resolution on this thread (a reference path may
// reach values whose own references are followed in turn).
thread_local int nReferenceDepth = 0;

// Scope guard for nReferenceDepth: the count rises for the span of one FollowPath call and falls
// again on any exit, including an exception. Copying is deleted so one guard never decrements
// twice.
struct ReferenceDepth {
  ReferenceDepth() { ++nReferenceDepth; }
  ~ReferenceDepth() { --nReferenceDepth; }
  ReferenceDepth(const ReferenceDepth&) = delete;
  ReferenceDepth& operator=(const ReferenceDepth&) = delete;
};

// The attribute name a named EdgeSpec selects, or null.
const char* AttributeNameOf(const EdgeSpec* pes) {
  // The accessor is not const, hence the cast. The name is what follows the first five characters,
  // so "Attr_Color" selects "Color".
  const char* sz = const_cast<EdgeSpec*>(pes)->_get_szSupplemental();
  if (sz == nullptr || strstr(sz, kAttrPrefix) == nullptr) return nullptr;
  if (strlen(sz) < kAttrPrefixLength) return nullptr;
  return sz + kAttrPrefixLength;
}

}  // namespace

// --- References

int16_t CPValue::AddPseudoRelation(const char* szText, EdgeSpec* pes) {
  // Only a non-null text with a reference-type spec is stored. The list lives in the optional slot
  // and is made on first use. The same text added twice is kept twice.
  if (szText == nullptr || pes == nullptr || pes->GetRelationType() != RT_REFERENCE) return 0;
  auto* plst = static_cast<CPList*>(OptionalAt(kSlotReferences));
  if (plst == nullptr) {
    plst = new CPList();
    if (plst == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "plstMyReferences");
    SetOptional(kSlotReferences, plst);
  }
  // The list holds one reference on each text; RemoveReferenceText and CopyReferencesFrom release
  // it.
  auto* pstr = new CPString(szText);
  pstr->AddRef();
  plst->Add(pstr);
  return 1;
}

// Returning on self keeps the list from being emptied before it is read. The texts are copied out
// first, then this value's list is taken out of its slot, each text is released and the list is
// deleted. When val has no texts, this value ends with no list.
void CPValue::CopyReferencesFrom(const CPValue& val) {
  if (&val == this) return;
  std::vector<std::string> v;
  for (uint32_t i = 0; i < static_cast<uint32_t>(val.GetReferenceCount()); ++i)
    v.emplace_back(val.GetReferenceText(i));
  if (auto* plst = static_cast<CPList*>(SetOptional(kSlotReferences, nullptr))) {
    plst->DestroyAll([](void* pv, void*) { static_cast<CPString*>(pv)->Release(); });
    delete plst;
  }
  // A reference-type spec, so that AddPseudoRelation accepts each copied text.
  PooledEdgeSpec es;
  es->_set_nRelationType(RT_REFERENCE);
  for (const std::string& s : v) AddPseudoRelation(s.c_str(), es.get());
}

// 0 when no reference was ever added.
int16_t CPValue::GetReferenceCount() const {
  auto* plst = static_cast<CPList*>(OptionalAt(kSlotReferences));
  return plst != nullptr ? static_cast<int16_t>(plst->Length()) : 0;
}

const char* CPValue::GetReferenceText(uint32_t nIndex) const {
  auto* plst = static_cast<CPList*>(OptionalAt(kSlotReferences));
  // Null when there is no list or nIndex is past its end. The pointer is the stored string's
  // buffer and lives as long as that text stays in the list.
  if (plst == nullptr || nIndex >= plst->Length()) return nullptr;
  return static_cast<CPString*>(plst->RetrieveIDX(nIndex))->_get_szBuffer();
}

// The node reached from the context by a reference text, or null.
static Navigable* FollowReference(Navigable* pnvgContext, const char* szPath) {
  if (pnvgContext == nullptr || szPath == nullptr) return nullptr;
  // Caps how deep references may lead through other values' references, so a chain of references
  // that loops back ends with null rather than recursing forever.
  if (nReferenceDepth >= CPValue::kMaxReferenceDepth) return nullptr;
  ReferenceDepth depth;
  try {
    // Only Exception is turned into null; any other exception passes to the caller.
    return pnvgContext->FollowPath(szPath, 0, 0);
  } catch (const Exception&) {
    // A reference text that is no path reaches nothing.
    return nullptr;
  }
}

// --- Relations

int16_t CPValue::AddRelation(Navigable* pnvg, EdgeSpec* pes) {
  if (pes == nullptr) return 0;
  // A reference stores the node's name as text, or "" for an unnamed node, and not the node
  // itself.
  if (pes->GetRelationType() == RT_REFERENCE) {
    if (pnvg == nullptr) return 0;
    const char* sz = pnvg->_get_szName();
    return AddPseudoRelation(sz != nullptr ? sz : "", pes);
  }
  auto* pval = dynamic_cast<CPValue*>(pnvg);
  if (pval == nullptr) return 0;
  // Containment is the only other kind accepted; a named relation, or a node that is no CPValue,
  // gives 0.
  if (pes->GetRelationType() != RT_CONTAINMENT) return 0;
  if (pes->GetRelationDirectedness() == 0) {
    // Refused when pval is this value or lies above it, since holding it would close a cycle.
    if (IsSelfOrAncestor(pval)) return 0;
    if (pval->pvalParent == this && pval->IsHeld()) return 1;
    // A value sits in one collection at a time.
    if (pval->IsHeld()) return 0;
    pval->AddRef();
    // The sub-value is named only when the spec carries a name (nType 1); otherwise it is added
    // unnamed.
    const char* szName = pes->_get_nType() == 1 ? pes->_get_szName() : nullptr;
    AddSubvalue(pval, szName, 0);
    return 1;
  }
  // Inward: pnvg is this value's holder.
  if (pvalParent == pval) return 1;
  // The same cycle check as the outward case, seen from pval's side.
  if (pval->IsSelfOrAncestor(this)) return 0;
  // This value becomes a sub-value of pval, under its own name.
  PooledEdgeSpec es;
  es->_set_nRelationType(RT_CONTAINMENT);
  if (const char* sz = _get_szName()) es->SetName(sz);
  // Turned into the outward case on pval through a fresh containment spec that carries this
  // value's own name.
  return pval->AddRelation(this, es.get());
}

// Removes and releases the first reference text equal to szName.
static int16_t RemoveReferenceText(CPList* plst, const char* szName) {
  // Only the first equal text goes, so a text stored twice needs two calls; the list's reference
  // on it is released.
  if (plst == nullptr || szName == nullptr) return 0;
  for (uint32_t i = 0; i < plst->Length(); ++i) {
    auto* pstr = static_cast<CPString*>(plst->RetrieveIDX(i));
    if (strcmp(pstr->_get_szBuffer(), szName) == 0) {
      plst->Detach(pstr);
      pstr->Release();
      return 1;
    }
  }
  return 0;
}

int16_t CPValue::RemoveRelation(Navigable* pnvg, EdgeSpec* pes) {
  if (pes == nullptr) return 0;
  if (pes->GetRelationType() == RT_REFERENCE) {
    if (pnvg == nullptr) return 0;
    return RemoveReferenceText(static_cast<CPList*>(OptionalAt(kSlotReferences)),
                               pnvg->_get_szName());
  }
  auto* pval = dynamic_cast<CPValue*>(pnvg);
  if (pval == nullptr || pes->GetRelationType() != RT_CONTAINMENT) return 0;
  // Outward containment detaches pval through SubRemove; the inward case below only reports
  // whether pval is the holder and changes nothing.
  if (pes->GetRelationDirectedness() == 0) return SubRemove(pval) ? 1 : 0;
  if (pvalParent != pval) return 0;
  return 1;
}

int16_t CPValue::RemoveRelation(EdgeSpec* pes) {
  if (pes == nullptr) return 0;
  // A reference is removed by the spec's own name. Any other kind is found through
  // TraverseRelation and removed by the call above, so a named (attribute) relation is found but
  // gives 0.
  if (pes->GetRelationType() == RT_REFERENCE)
    return RemoveReferenceText(static_cast<CPList*>(OptionalAt(kSlotReferences)),
                               pes->_get_szName());
  Navigable* pnvg = TraverseRelation(pes);
  return pnvg != nullptr ? RemoveRelation(pnvg, pes) : 0;
}

Navigable* CPValue::TraverseRelation(EdgeSpec* pes) {
  if (pes == nullptr) return nullptr;
  switch (pes->GetRelationType()) {
    case RT_CONTAINMENT:
      // Inward gives the holder, which is null for a root.
      if (pes->GetRelationDirectedness() != 0) return pvalParent;
      if (pes->_get_nType() == 1) return GetSubvalueByName(pes->_get_szName());
      // Without a name the spec's index selects the sub-value; a negative index selects nothing.
      return pes->_get_nDX() >= 0 ? GetSubvalueByIndex(static_cast<uint32_t>(pes->_get_nDX()))
                                  : nullptr;
    case RT_NAMED: {
      // Only the attribute dictionary's values are related nodes: the
      // reserved names would hand out a new value per call that no walk
      // releases.
      const char* szAttr = AttributeNameOf(pes);
      auto* pdct = static_cast<CPDictionary*>(OptionalAt(kSlotAttributes));
      if (szAttr == nullptr || pdct == nullptr) return nullptr;
      return static_cast<CPValue*>(pdct->FindKeyString(szAttr));
    }
    case RT_REFERENCE: {
      // A reference is picked by name only; the first stored text equal to it is followed from the
      // context.
      if (pes->_get_nType() != 1) return nullptr;
      const char* szName = pes->_get_szName();
      auto* plst = static_cast<CPList*>(OptionalAt(kSlotReferences));
      if (plst == nullptr) return nullptr;
      for (uint32_t i = 0; i < plst->Length(); ++i) {
        const char* sz = static_cast<CPString*>(plst->RetrieveIDX(i))->_get_szBuffer();
        if (strcmp(sz, szName) == 0) return FollowReference(_get_pnvgContext(), sz);
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

int16_t CPValue::GetRelatedNodeCount(int16_t nRelationType, const char* szName) {
  // The low byte selects the kind of relation and the RT_IN bit its direction. The reference count
  // counts every text, including those that reach nothing, which the enumeration passes over.
  if ((nRelationType & 0xFF) == RT_REFERENCE) return GetReferenceCount();
  if ((nRelationType & 0xFF) != RT_CONTAINMENT) return 0;
  if ((nRelationType & RT_IN) != 0) return pvalParent != nullptr ? 1 : 0;
  if (szName == nullptr) return static_cast<int16_t>(GetSubvalueCount());
  // Names may repeat: with sub-values "a", "b", "a", the name "a" counts 2.
  int16_t n = 0;
  for (uint32_t i = 0; i < GetSubvalueCount(); ++i) {
    const char* sz = SubAt(i)->_get_szName();
    if (sz != nullptr && strcmp(sz, szName) == 0) ++n;
  }
  return n;
}

// --- Enumeration

// The reference enumeration answers the node of the text at nEnumIndex,
// passing over texts that reach nothing.
static Navigable* NextReferenceNode(CPValue* pval, int32_t* pnIndex) {
  // Leaves *pnIndex on the text that was reached, so the caller's increment moves past it. At the
  // end the index equals the count and null is returned.
  Navigable* pnvgContext = pval->_get_pnvgContext();
  if (pnvgContext == nullptr) return nullptr;
  for (; *pnIndex < pval->GetReferenceCount(); ++*pnIndex) {
    Navigable* pnvg =
        FollowReference(pnvgContext, pval->GetReferenceText(static_cast<uint32_t>(*pnIndex)));
    if (pnvg != nullptr) return pnvg;
  }
  return nullptr;
}

Navigable* CPValue::GetFirstRelatedNode(int16_t nRelationType, const char* szName) {
  // One enumeration per value at a time: starting a new one overwrites the relation, index and
  // kind of any walk in progress. An index of -1 means ended, so a start that fails leaves
  // GetNextRelatedNode returning null.
  nEnumRelation = nRelationType;
  nEnumIndex = -1;
  ulFlags &= ~kUnusedBits;
  switch (nRelationType & 0xFF) {
    case RT_CONTAINMENT:
      // The holder is the only inward node; the index stays -1, so the next call ends the walk.
      if ((nRelationType & RT_IN) != 0) return pvalParent;
      nEnumIndex = 0;
      ulFlags |= static_cast<uint32_t>(kEnumSubvalues) << kEnumShift;
      return GetSubvalueByIndex(0);
    case RT_NAMED: {
      // The name needs "Attr" anywhere in it. The walk uses the dictionary's own cursor, so
      // anything else moving that cursor moves this walk.
      if (szName == nullptr || strstr(szName, "Attr") == nullptr) return nullptr;
      auto* pdct = static_cast<CPDictionary*>(OptionalAt(kSlotAttributes));
      if (pdct == nullptr || pdct->GotoTop() == 0) return nullptr;
      nEnumIndex = 0;
      ulFlags |= static_cast<uint32_t>(kEnumAttributes) << kEnumShift;
      return static_cast<CPValue*>(pdct->Retrieve());
    }
    case RT_REFERENCE: {
      if (GetReferenceCount() == 0 || _get_pnvgContext() == nullptr) return nullptr;
      nEnumIndex = 0;
      ulFlags |= static_cast<uint32_t>(kEnumReferences) << kEnumShift;
      return NextReferenceNode(this, &nEnumIndex);
    }
    default:
      return nullptr;
  }
}

Navigable* CPValue::GetNextRelatedNode() {
  // A negative index means no walk is running or the last one ended.
  if (nEnumIndex < 0) return nullptr;
  Navigable* pnvg = nullptr;
  switch (_get_nEnumKind()) {
    case kEnumSubvalues:
      ++nEnumIndex;
      pnvg = GetSubvalueByIndex(static_cast<uint32_t>(nEnumIndex));
      break;
    // The index stays 0 here; the dictionary's cursor carries the position.
    case kEnumAttributes: {
      auto* pdct = static_cast<CPDictionary*>(OptionalAt(kSlotAttributes));
      if (pdct != nullptr) {
        pdct->Next();
        pnvg = static_cast<CPValue*>(pdct->Retrieve());
      }
      break;
    }
    case kEnumReferences:
      ++nEnumIndex;
      pnvg = NextReferenceNode(this, &nEnumIndex);
      break;
    default:
      break;
  }
  // Ending resets the index and the kind bits, so further calls keep returning null.
  if (pnvg == nullptr) {
    nEnumIndex = -1;
    ulFlags &= ~kUnusedBits;
  }
  return pnvg;
}

Navigable* CPValue::CreateInstance() {
  // The new value already holds one reference, which belongs to the caller.
  CPValue* pval = new CPValue();
  pval->AddRef();
  return pval;
}

// --- Node handles

// Opaque handles are CPValue pointers both ways: a node comes back as the
// CPValue it is, never as its Navigable base (a virtual base sits at
// another address).
void* CPValue::TraverseStep(void* pvNode, EdgeSpec* pes) {
  // A null handle stands for this value. A related node that is no CPValue comes back as null.
  auto* pval = static_cast<CPValue*>(pvNode != nullptr ? pvNode : this);
  return dynamic_cast<CPValue*>(pval->TraverseRelation(pes));
}

void* CPValue::CreateNode(void* pvNode, EdgeSpec* pes) {
  auto* pval = static_cast<CPValue*>(pvNode != nullptr ? pvNode : this);
  return dynamic_cast<CPValue*>(pval->CreateRelatedNode(pes));
}

// --- Monikers

CPValue* CPValue::InternSubvalue(PalladinMoniker* pmnk) {
  // The three moniker walks differ only in the mode passed to TraversePath; the result is taken to
  // be a CPValue.
  return pmnk != nullptr ? static_cast<CPValue*>(pmnk->TraversePath(this, 1)) : nullptr;
}

CPValue* CPValue::GetSubvalue(PalladinMoniker* pmnk) {
  return pmnk != nullptr ? static_cast<CPValue*>(pmnk->TraversePath(this, 0)) : nullptr;
}

CPValue* CPValue::DeleteSubvalue(PalladinMoniker* pmnk) {
  return pmnk != nullptr ? static_cast<CPValue*>(pmnk->TraversePath(this, -1)) : nullptr;
}

// Level names from the root down to pval ("[]" for an unnamed level).
static std::vector<const char*> LevelNames(CPValue* pval) {
  // Collected from pval upward, at most kMaxDepth levels, then reversed: root "Doc", an unnamed
  // level, then "x" give {"Doc", "[]", "x"}. The pointers are the values' own name buffers.
  std::vector<const char*> v;
  int nDepth = 0;
  for (CPValue* p = pval; p != nullptr && nDepth < cpval_detail::kMaxDepth;
       p = p->_get_pvalParent(), ++nDepth) {
    const char* sz = p->_get_szName();
    v.push_back(sz != nullptr && sz[0] != '\0' ? sz : "[]");
  }
  return std::vector<const char*>(v.rbegin(), v.rend());
}

int16_t CPValue::BuildThisValuesMoniker(CPValue* pvalOut) {
  if (pvalOut == nullptr) return 0;
  // Adds one sub-value per level to pvalOut, after any it already had.
  for (const char* sz : LevelNames(this)) pvalOut->AddSubvalue(sz, nullptr, 0);
  return pvalOut->GetSubvalueCount() > 0 ? 1 : 0;
}

int16_t CPValue::BuildThisValuesMoniker(CPString* pstrOut) {
  if (pstrOut == nullptr) return 0;
  std::string s;
  // The levels are joined with ':', for example "Doc:[]:x", and the result replaces pstrOut's
  // text.
  for (const char* sz : LevelNames(this)) {
    if (!s.empty()) s += ':';
    s += sz;
  }
  *pstrOut = s.c_str();
  return 1;
}

size_t CPValue::BuildThisValuesMoniker(char* szOut, size_t nOutSize) {
  if (szOut == nullptr) return 0;
  CPString str;
  BuildThisValuesMoniker(&str);
  // The result is the moniker's whole length, so a caller can compare it with nOutSize to see that
  // the text was cut.
  return cpval_detail::CopyBounded(str, szOut, nOutSize);
}

// --- Proxy

int16_t CPValue::BindToProxy(ProxyValue* pprx) {
  // The token's own content is cleared only when a first proxy is bound. Binding a second proxy
  // over the first skips that clearing.
  if (pprx != nullptr && pprxBound == nullptr) {
    // The token's own text or collection is dropped before the proxy takes
    // over, so nothing is left for the token to free later.
    SubRemoveAll();
    delete pclValues;
    pclValues = nullptr;
    nSelector = -1;
    Token::UnInitialize();
  }
  pprxBound = pprx;
  if (pprx != nullptr) {
    ulFlags |= kBoundToProxy;
  } else {
    ulFlags &= ~kBoundToProxy;
    Token::UnInitialize();
  }
  return 1;
}

uint16_t CPValue::RoutedType() const {
  return pprxBound != nullptr ? pprxBound->GetDataType() : FetchType();
}

void CPValue::CopyTokenPart(const Token& tok, ProxyValue* pprxFrom) {
  // With no proxy on either side this is a plain token copy. Otherwise the source content, from
  // pprxFrom when given or else from tok, is gathered into a temporary token and then written to
  // the bound proxy, or to this token when none is bound.
  if (pprxFrom == nullptr && pprxBound == nullptr) {
    Token::Copy(tok);
    return;
  }
  Token tokFrom;
  if (pprxFrom != nullptr)
    pprxFrom->CopyToToken(&tokFrom);
  else
    tokFrom.Copy(tok);
  if (pprxBound != nullptr)
    pprxBound->SetFromToken(tokFrom);
  else
    Token::Copy(tokFrom);
}

// Each setter writes either to the bound proxy or to the token, never to both. The proxy's setters
// take no index, so nIndex is ignored while bound, and SetValueToken hands the proxy the id as a
// long.
#define CPVALUE_SET(ARG, TOKENCALL, PROXYCALL) \
  void CPValue::ARG {                          \
    if (pprxBound != nullptr) {                \
      pprxBound->PROXYCALL;                    \
      return;                                  \
    }                                          \
    Token::TOKENCALL;                          \
  }
CPVALUE_SET(SetValue(char c, int16_t nIndex), SetValue(c, nIndex), SetValue(c))
CPVALUE_SET(SetValue(int16_t n, int16_t nIndex), SetValue(n, nIndex), SetValue(n))
CPVALUE_SET(SetValue(int32_t l, int16_t nIndex), SetValue(l, nIndex), SetValue(l))
CPVALUE_SET(SetValue(float f, int16_t nIndex), SetValue(f, nIndex), SetValue(f))
CPVALUE_SET(SetValue(double db), SetValue(db), SetValue(db))
CPVALUE_SET(SetValue(const char* sz), SetValue(sz), SetValue(sz))
CPVALUE_SET(SetValueBool(int16_t b), SetValueBool(b), SetValueBool(b))
CPVALUE_SET(SetValueToken(int32_t lId), SetValueToken(lId), SetValue(lId))
#undef CPVALUE_SET

char CPValue::FetchChar(int16_t nIndex) const {
  // As with the setters, a bound proxy is read without the index, so nIndex has no effect while
  // bound.
  return pprxBound != nullptr ? pprxBound->FetchChar() : Token::FetchChar(nIndex);
}
int16_t CPValue::FetchShort(int16_t nIndex) const {
  return pprxBound != nullptr ? pprxBound->FetchShort() : Token::FetchShort(nIndex);
}
int16_t CPValue::FetchBool() const {
  return pprxBound != nullptr ? pprxBound->FetchBool() : Token::FetchBool();
}
int32_t CPValue::FetchLong(int16_t nIndex) const {
  return pprxBound != nullptr ? pprxBound->FetchLong() : Token::FetchLong(nIndex);
}
float CPValue::FetchFloat(int16_t nIndex) const {
  return pprxBound != nullptr ? pprxBound->FetchFloat() : Token::FetchFloat(nIndex);
}
double CPValue::FetchDoubleRouted() const {
  return pprxBound != nullptr ? pprxBound->FetchDouble() : Token::FetchDouble();
}
size_t CPValue::FetchAsString(char* szOut, size_t nOutSize, int8_t nPrecision) const {
  return pprxBound != nullptr ? pprxBound->FetchAsString(szOut, nOutSize)
                              : Token::FetchAsString(szOut, nOutSize, nPrecision);
}
size_t CPValue::FetchStringLiteral(char* szOut, size_t nOutSize) const {
  return pprxBound != nullptr ? pprxBound->FetchStringLiteral(szOut, nOutSize)
                              : Token::FetchStringLiteral(szOut, nOutSize);
}
int16_t CPValue::IsNumericType() const {
  return pprxBound != nullptr ? pprxBound->IsNumericType() : Token::IsNumericType();
}
int16_t CPValue::IsStringLiteral() const {
  return pprxBound != nullptr ? pprxBound->IsStringLiteral() : Token::IsStringLiteral();
}

}  // namespace palladin

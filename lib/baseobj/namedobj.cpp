// Named navigable nodes: NamedObject, EdgeSpec and its pool, and the
// generic navigation of Navigable.
#include <palladin/baseobj/namedobj.h>

#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/util/dynabuf.h>

namespace palladin {

namespace {

// A heap copy of szText, or null for null. Failure is reported as "pcName".
char* CopyName(const char* szText) {
  // Null in gives null out, so a copy of an unnamed object stays unnamed.
  if (szText == nullptr) return nullptr;
  const size_t nLength = strlen(szText);
  // The extra byte is room for the terminator; the memcpy below copies nLength + 1 bytes, so the
  // NUL comes along.
  char* pc = static_cast<char*>(malloc(nLength + 1));
  if (pc == nullptr) _get_gexeptnsThe()->FailIfNIL("baseobj/namedobj", __LINE__, "pcName");
  memcpy(pc, szText, nLength + 1);
  return pc;
}

// Copies at most nOutSize - 1 characters and always adds a terminator when there is room. For
// example, "abcdef" with nOutSize 4 gives "abc". A null szOut or a size of 0 writes nothing.
// szFrom must not be null, so callers pass "" in its place.
void CopyBounded(const char* szFrom, char* szOut, size_t nOutSize) {
  if (szOut == nullptr || nOutSize == 0) return;
  const size_t nLength = strnlen(szFrom, nOutSize - 1);
  memcpy(szOut, szFrom, nLength);
  szOut[nLength] = '\0';
}

}  // namespace

// --- NamedObject

NamedObject::NamedObject(const NamedObject& nob) : Createable(nob), pcName(CopyName(nob.pcName)) {}

// Only the name is assigned. Going through _set_szName copies before freeing, so assigning an
// object to itself keeps its name, and vnameChanged sees the replaced buffer.
NamedObject& NamedObject::operator=(const NamedObject& nob) {
  _set_szName(nob.pcName);
  return *this;
}

// pcName came from malloc in CopyName, so free matches it; a null name is passed to free as is.
NamedObject::~NamedObject() {
  free(pcName);
}

const char* NamedObject::_get_szName(char* szOut) const {
  // With no name the caller gets "" in szOut but null as the return value, so check the return for
  // null before using it.
  if (szOut != nullptr) strcpy(szOut, pcName != nullptr ? pcName : "");
  return pcName;
}

const char* NamedObject::_get_szName(char* szOut, size_t nOutSize) const {
  // The same split as the unbounded form: "" goes in the buffer and null is returned when there is
  // no name.
  CopyBounded(pcName != nullptr ? pcName : "", szOut, nOutSize);
  return pcName;
}

void NamedObject::_set_szName(const char* szName) {
  // Copy first: szName may be this object's own name.
  char* pcNew = CopyName(szName);
  char* pcOld = pcName;
  pcName = pcNew;
  // When pcOld is handed over, the subclass frees it later; otherwise it is freed here. pcName
  // already holds the new copy when the hook runs.
  if (!vnameChanged(pcOld)) free(pcOld);
}

// --- EdgeSpec

EdgeSpec::EdgeSpec()
    : bDirectSpec(0), nType(0), nRelationType(RT_CONTAINMENT), nDX(0), pvAttachedObject(nullptr) {}

// pvAttachedObject is copied as a bare pointer, so both specs point at the same object and neither
// owns it.
EdgeSpec::EdgeSpec(const EdgeSpec& es)
    : Createable(es),
      Recyclable(es),
      bDirectSpec(es.bDirectSpec),
      nType(es.nType),
      nRelationType(es.nRelationType),
      nDX(es.nDX),
      strName(es.strName),
      strSupplemental(es.strSupplemental),
      pvAttachedObject(es.pvAttachedObject) {}

EdgeSpec& EdgeSpec::operator=(const EdgeSpec& es) {
  // Self-assignment returns early and leaves the texts untouched.
  if (this == &es) return *this;
  bDirectSpec = es.bDirectSpec;
  nType = es.nType;
  nRelationType = es.nRelationType;
  nDX = es.nDX;
  strName = es.strName;
  strSupplemental = es.strSupplemental;
  pvAttachedObject = es.pvAttachedObject;
  return *this;
}

namespace {
// Empties a text of a pooled EdgeSpec: a buffer of its own is cut to length 0
// and kept (no copy); a shared or missing one is replaced by an own empty
// one, as an assignment of "" does.
void EmptyText(CPString& str) {
  const DynaBuffer* pdybuf = str._get_pdybuf();
  if (pdybuf != nullptr && pdybuf->_get_nRefCount() == 1) {
    if (str.Length() != 0) str._set_nLength(1);
    return;
  }
  str = "";
}
}  // namespace

// This matches the default constructor field for field, so an EdgeSpec taken from the pool looks
// freshly built to the code that obtained it.
void EdgeSpec::InitializeObject() {
  bDirectSpec = 0;
  nType = 0;
  nRelationType = RT_CONTAINMENT;
  nDX = 0;
  EmptyText(strName);
  EmptyText(strSupplemental);
  pvAttachedObject = nullptr;
}

void EdgeSpec::SetName(const char* szName) {
  // nDX keeps its value; nType 1 tells the implementing class to select by the name.
  strName = szName != nullptr ? szName : "";
  nType = 1;
}

void EdgeSpec::SetIndex(long lIndex) {
  // The long is narrowed to 32 bits. nType 2 tells the implementing class to select by nDX, and
  // the name keeps its value.
  nDX = static_cast<int32_t>(lIndex);
  nType = 2;
}

const char* EdgeSpec::_get_szName(char* szOut) const {
  // szOut needs room for the whole name plus its terminator; an empty name copies just the NUL.
  if (szOut != nullptr) strcpy(szOut, strName._get_szBuffer());
  return strName._get_szBuffer();
}

const char* EdgeSpec::_get_szName(char* szOut, size_t nOutSize) const {
  CopyBounded(strName._get_szBuffer(), szOut, nOutSize);
  return strName._get_szBuffer();
}

Recycler<EdgeSpec>* EdgeSpec::Pool() {
  // Built on first use, torn down by the static destructors at exit.
  static Recycler<EdgeSpec> recThe;
  // Every PooledEdgeSpec obtains its spec from this one instance and recycles it back here.
  return &recThe;
}

// --- Navigable: primitives with a body

void Navigable::WhoAmI(CPString* pstrOut) {
  // A null pstrOut is ignored.
  if (pstrOut != nullptr) *pstrOut = "X";
}

// On success, CreateInstance hands back count 1 and AddRelation adds the relation's hold. The
// Release below then drops the creator's reference, so the returned pointer is kept alive only by
// the link.
Navigable* Navigable::CreateRelatedNode(EdgeSpec* pes) {
  Navigable* pnvg = CreateInstance();
  if (pnvg == nullptr) return nullptr;
  if (AddRelation(pnvg, pes) == 0) {
    // Refused: the new node has no holder but the creator's reference.
    pnvg->Release();
    return nullptr;
  }
  // The relation holds its own reference; drop the creator's.
  pnvg->Release();
  return pnvg;
}

// --- Walks

void Navigable::ForEach(PFNVISIT pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                        const char* szName, PFNVISIT pfnBefore, PFNVISIT pfnAfter,
                        PFNVISIT pfnBetween) {
  // The walk starts at depth 0, where the children of this node are listed.
  ForEachVisit(pfn, pvUser, nMode, nRelationType, szName, pfnBefore, pfnAfter, pfnBetween, 0);
}

void Navigable::ForEachVisit(PFNVISIT pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                             const char* szName, PFNVISIT pfnBefore, PFNVISIT pfnAfter,
                             PFNVISIT pfnBetween, int nDepth) {
  // With the root call at depth 0, nodes down to 256 levels below are visited; the call at depth
  // 256 returns before listing anything.
  if (nDepth >= kMaxWalkDepth) return;
  // Asking for the count first means GetFirstRelatedNode is never called on a node that has no
  // matching relations.
  if (GetRelatedNodeCount(nRelationType, szName) < 1) return;
  for (Navigable* pnvg = GetFirstRelatedNode(nRelationType, szName); pnvg != nullptr;
       pnvg = GetNextRelatedNode()) {
    // Hook order per node: mode 0 runs Before, pfn, After; mode 1 runs Before, pfn, Between, the
    // children, After; mode 2 runs Before, the children, Between, pfn, After. Between is never
    // called in mode 0.
    switch (nMode) {
      case 0:
        if (pfnBefore) pfnBefore(pnvg, pvUser);
        if (pfn) pfn(pnvg, pvUser);
        if (pfnAfter) pfnAfter(pnvg, pvUser);
        break;
      case 1:
        if (pfnBefore) pfnBefore(pnvg, pvUser);
        if (pfn) pfn(pnvg, pvUser);
        if (pfnBetween) pfnBetween(pnvg, pvUser);
        pnvg->ForEachVisit(pfn, pvUser, nMode, nRelationType, szName, pfnBefore, pfnAfter,
                           pfnBetween, nDepth + 1);
        if (pfnAfter) pfnAfter(pnvg, pvUser);
        break;
      case 2:
        if (pfnBefore) pfnBefore(pnvg, pvUser);
        pnvg->ForEachVisit(pfn, pvUser, nMode, nRelationType, szName, pfnBefore, pfnAfter,
                           pfnBetween, nDepth + 1);
        if (pfnBetween) pfnBetween(pnvg, pvUser);
        if (pfn) pfn(pnvg, pvUser);
        if (pfnAfter) pfnAfter(pnvg, pvUser);
        break;
      default:
        break;
    }
  }
}

void Navigable::ForEach(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                        const char* szName, PFNTEST pfnBefore, PFNTEST pfnAfter,
                        PFNTEST pfnBetween) {
  ForEachTest(pfn, pvUser, nMode, nRelationType, szName, pfnBefore, pfnAfter, pfnBetween, 0);
}

void Navigable::ForEachTest(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                            const char* szName, PFNTEST pfnBefore, PFNTEST pfnAfter,
                            PFNTEST pfnBetween, int nDepth) {
  if (nDepth >= kMaxWalkDepth) return;
  if (GetRelatedNodeCount(nRelationType, szName) < 1) return;
  for (Navigable* pnvg = GetFirstRelatedNode(nRelationType, szName); pnvg != nullptr;
       pnvg = GetNextRelatedNode()) {
    switch (nMode) {
      case 0:
        // In mode 0 the answers of all hooks are ignored and there is no descent.
        if (pfnBefore) pfnBefore(pnvg, pvUser);
        if (pfn) pfn(pnvg, pvUser);
        if (pfnAfter) pfnAfter(pnvg, pvUser);
        break;
      case 1: {
        if (pfnBefore) pfnBefore(pnvg, pvUser);
        // The answer of pfn decides whether the walk descends, and a missing pfn lets every child
        // be descended into. The answers of Between and After are ignored.
        const int nGo = pfn ? pfn(pnvg, pvUser) : 1;
        if (pfnBetween) pfnBetween(pnvg, pvUser);
        if (nGo != 0)
          pnvg->ForEachTest(pfn, pvUser, nMode, nRelationType, szName, pfnBefore, pfnAfter,
                            pfnBetween, nDepth + 1);
        if (pfnAfter) pfnAfter(pnvg, pvUser);
        break;
      }
      case 2: {
        // In post-order, pfnBefore decides the descent, since pfn runs only after the children; a
        // missing pfnBefore lets every child be descended into.
        const int nGo = pfnBefore ? pfnBefore(pnvg, pvUser) : 1;
        if (nGo != 0)
          pnvg->ForEachTest(pfn, pvUser, nMode, nRelationType, szName, pfnBefore, pfnAfter,
                            pfnBetween, nDepth + 1);
        if (pfnBetween) pfnBetween(pnvg, pvUser);
        if (pfn) pfn(pnvg, pvUser);
        if (pfnAfter) pfnAfter(pnvg, pvUser);
        break;
      }
      default:
        break;
    }
  }
}

Navigable* Navigable::FirstThat(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                                const char* szName, PFNTEST pfnExclude, void* pvExcludeData) {
  return FirstThatAt(pfn, pvUser, nMode, nRelationType, szName, pfnExclude, pvExcludeData, 0);
}

Navigable* Navigable::FirstThatAt(PFNTEST pfn, void* pvUser, int16_t nMode, int16_t nRelationType,
                                  const char* szName, PFNTEST pfnExclude, void* pvExcludeData,
                                  int nDepth) {
  if (nDepth >= kMaxWalkDepth) return nullptr;
  if (GetRelatedNodeCount(nRelationType, szName) < 1) return nullptr;
  // The recursion starts fresh enumerations on children, and this node's
  // cursor is not disturbed by them.
  for (Navigable* pnvg = GetFirstRelatedNode(nRelationType, szName); pnvg != nullptr;
       pnvg = GetNextRelatedNode()) {
    // An excluded node is skipped together with its whole subtree, because the continue comes
    // before both the match test and the descent.
    if (pfnExclude && pfnExclude(pnvg, pvExcludeData) != 0) continue;
    // A null pfn matches every node that is not excluded, so the first such node is returned.
    const auto Matches = [&] { return pfn == nullptr || pfn(pnvg, pvUser) != 0; };
    switch (nMode) {
      case 0:
        if (Matches()) return pnvg;
        break;
      case 1: {
        // Pre-order tests a node before its children, so a matching parent wins over matching
        // children.
        if (Matches()) return pnvg;
        Navigable* pnvgIn = pnvg->FirstThatAt(pfn, pvUser, nMode, nRelationType, szName, pfnExclude,
                                              pvExcludeData, nDepth + 1);
        if (pnvgIn != nullptr) return pnvgIn;
        break;
      }
      case 2: {
        // Post-order returns the deepest match under the first child before that child itself is
        // tested.
        Navigable* pnvgIn = pnvg->FirstThatAt(pfn, pvUser, nMode, nRelationType, szName, pfnExclude,
                                              pvExcludeData, nDepth + 1);
        if (pnvgIn != nullptr) return pnvgIn;
        if (Matches()) return pnvg;
        break;
      }
      default:
        // An unknown mode ends the search at the first child that is not excluded and returns
        // null.
        return nullptr;
    }
  }
  return nullptr;
}

void Navigable::ForEachThat(PFNVISIT pfn, void* pvUser, PFNTEST pfnTest, void* pvTestData,
                            int16_t nMode, int16_t nRelationType, const char* szName) {
  ForEachThatAt(pfn, pvUser, pfnTest, pvTestData, nMode, nRelationType, szName, 0);
}

void Navigable::ForEachThatAt(PFNVISIT pfn, void* pvUser, PFNTEST pfnTest, void* pvTestData,
                              int16_t nMode, int16_t nRelationType, const char* szName,
                              int nDepth) {
  if (nDepth >= kMaxWalkDepth) return;
  if (GetRelatedNodeCount(nRelationType, szName) < 1) return;
  for (Navigable* pnvg = GetFirstRelatedNode(nRelationType, szName); pnvg != nullptr;
       pnvg = GetNextRelatedNode()) {
    const auto Visit = [&] {
      // pfnTest filters visits only: in modes 1 and 2 the children of a node that fails the test
      // are still walked.
      if ((pfnTest == nullptr || pfnTest(pnvg, pvTestData) != 0) && pfn) pfn(pnvg, pvUser);
    };
    switch (nMode) {
      case 0:
        Visit();
        break;
      case 1:
        Visit();
        pnvg->ForEachThatAt(pfn, pvUser, pfnTest, pvTestData, nMode, nRelationType, szName,
                            nDepth + 1);
        break;
      case 2:
        pnvg->ForEachThatAt(pfn, pvUser, pfnTest, pvTestData, nMode, nRelationType, szName,
                            nDepth + 1);
        Visit();
        break;
      default:
        // An unknown mode returns at the first child and visits nothing.
        return;
    }
  }
}

// --- Relations by name, index and node

Navigable* Navigable::TraverseRelation(const char* szName, int16_t nRelationType) {
  // The pooled spec is recycled when es leaves scope, after the primitive has returned.
  PooledEdgeSpec es;
  es->_set_nRelationType(nRelationType);
  es->SetName(szName);
  return TraverseRelation(es.get());
}

Navigable* Navigable::TraverseRelation(int16_t nIndex, int16_t nRelationType) {
  PooledEdgeSpec es;
  es->_set_nRelationType(nRelationType);
  es->SetIndex(nIndex);
  return TraverseRelation(es.get());
}

int16_t Navigable::RemoveRelation(Navigable* pnvg, int16_t nRelationType,
                                  const char* szSupplemental) {
  if (pnvg == nullptr) return 0;
  PooledEdgeSpec es;
  const char* szName = pnvg->_get_szName();
  // The selector is the node's own name, or "" when it has none; the implementing class decides
  // how that narrows the removal.
  es->SetName(szName != nullptr ? szName : "");
  if (szSupplemental != nullptr) es->_set_szSupplemental(szSupplemental);
  es->_set_nRelationType(nRelationType);
  return RemoveRelation(pnvg, es.get());
}

int16_t Navigable::AddRelatedNode(Navigable* pnvg, int16_t nRelationType, int16_t bBothWays,
                                  const char* szName, const char* szReverseName) {
  if (pnvg == nullptr) return 0;
  PooledEdgeSpec es;
  es->_set_nRelationType(nRelationType);
  // Without a name, the forward link is selected by index 0.
  if (szName != nullptr)
    es->SetName(szName);
  else
    es->SetIndex(0);
  if (AddRelation(pnvg, es.get()) == 0) return 0;
  if (bBothWays != 0) {
    // XOR flips the direction: RT_CONTAINMENT (1) becomes 257, and an inward 257 becomes 1. With
    // no reverse name, the spec keeps the forward name, or index 0, as its selector.
    es->_set_nRelationType(static_cast<int16_t>(nRelationType ^ RT_IN));
    if (szReverseName != nullptr) es->SetName(szReverseName);
    // A refused reverse link returns 0, while the forward link made above stays in place.
    if (pnvg->AddRelation(this, es.get()) == 0) return 0;
  }
  return 1;
}

int16_t Navigable::ForgeRelation(Navigable* pnvg, int16_t nRelationType,
                                 const char* szSupplemental) {
  if (pnvg == nullptr) return 0;
  // No selector is set, so nType stays 0 as the pool's initialization left it.
  PooledEdgeSpec es;
  es->_set_nRelationType(nRelationType);
  if (szSupplemental != nullptr) es->_set_szSupplemental(szSupplemental);
  if (AddRelation(pnvg, es.get()) == 0) return 0;
  // OR always sets the inward bit, so an outward RT_CONNECTION (4) gets a reverse of 260. The
  // supplemental text goes to both links.
  es->_set_nRelationType(static_cast<int16_t>(nRelationType | RT_IN));
  if (pnvg->AddRelation(this, es.get()) == 0) return 0;
  return 1;
}

int16_t Navigable::UnlinkRelatedNode(Navigable* pnvg, int16_t nRelationType) {
  if (pnvg == nullptr) return 0;
  // A counted node may lose its last holder with the first removal, so it
  // is held across both. An uncounted one (a member or local object, count
  // 0) is never released by a link and must not be counted here: the
  // closing Release would delete it.
  const bool bCounted = pnvg->_get_nRefCount() > 0;
  // The AddRef keeps pnvg alive through the second removal, which runs on pnvg itself.
  if (bCounted) pnvg->AddRef();
  int16_t nResult = 0;
  // The reverse removal runs only when the forward one succeeded, and its answer becomes the
  // result; a failing first removal yields 0.
  if (RemoveRelation(pnvg, nRelationType, nullptr) != 0)
    nResult = pnvg->RemoveRelation(this, static_cast<int16_t>(nRelationType ^ RT_IN), nullptr);
  if (bCounted) pnvg->Release();
  return nResult;
}

// --- Direct paths

Navigable* Navigable::FollowDirectSteps(const intptr_t* rgSteps, int nSteps, bool bCreate) {
  Navigable* pnvg = this;
  PooledEdgeSpec es;
  // One pooled spec serves every step. Each SetName or SetIndex switches nType, so a value left
  // over from an earlier step is ignored.
  es->_set_nRelationType(RT_CONTAINMENT);
  // The loop stops at nSteps, after ten steps, or as soon as a step reaches nothing, in which case
  // null is returned.
  for (int i = 0; i < nSteps && i < kMaxDirectSteps && pnvg != nullptr; ++i) {
    const intptr_t step = rgSteps[i];
    if (step == kEndOfSteps) break;
    // Example: the steps (3, a pointer to "a", -1) take index 3, then the name "a", then stop. Any
    // value below 1000 is an index, including negative values other than -1.
    if (step >= kFirstNameStep)
      es->SetName(reinterpret_cast<const char*>(step));
    else
      es->SetIndex(static_cast<long>(step));
    Navigable* pnvgNext = pnvg->TraverseRelation(es.get());
    // With bCreate, a missing node is made under the current one using the same spec, so it is
    // linked by the name or index just looked up.
    if (pnvgNext == nullptr && bCreate) pnvgNext = pnvg->CreateRelatedNode(es.get());
    pnvg = pnvgNext;
  }
  return pnvg;
}

Navigable* Navigable::FollowDirectPath(intptr_t s1, intptr_t s2, intptr_t s3, intptr_t s4,
                                       intptr_t s5, intptr_t s6, intptr_t s7, intptr_t s8,
                                       intptr_t s9, intptr_t s10) {
  const intptr_t rg[kMaxDirectSteps] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10};
  // All ten slots are passed; the default kEndOfSteps values end the walk after the steps actually
  // given.
  return FollowDirectSteps(rg, kMaxDirectSteps, false);
}

Navigable* Navigable::InternDirectPath(intptr_t s1, intptr_t s2, intptr_t s3, intptr_t s4,
                                       intptr_t s5, intptr_t s6, intptr_t s7, intptr_t s8,
                                       intptr_t s9, intptr_t s10) {
  const intptr_t rg[kMaxDirectSteps] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10};
  return FollowDirectSteps(rg, kMaxDirectSteps, true);
}

// --- Relation texts

namespace {

struct RelationText {
  int16_t nValue;
  const char* szText;
};

// Each value is a kind ORed with a direction; for example, 258 is RT_CREATION | RT_IN.
// RT_CONTAINMENT has no entry, so 1 and 257 convert to nothing.
constexpr RelationText kRelationTexts[] = {
    {2, "RT_CREATION | RT_OUT"},   {4, "RT_CONNECTION | RT_OUT"},  {8, "RT_SUMMARY | RT_OUT"},
    {32, "RT_REFERENCE | RT_OUT"}, {64, "RT_OWNERSHIP | RT_OUT"},  {128, "RT_NAMED | RT_OUT"},
    {258, "RT_CREATION | RT_IN"},  {260, "RT_CONNECTION | RT_IN"}, {264, "RT_SUMMARY | RT_IN"},
    {288, "RT_REFERENCE | RT_IN"}, {320, "RT_OWNERSHIP | RT_IN"},  {384, "RT_NAMED | RT_IN"},
};

const char* RelationTextOf(int16_t nRelationType) {
  // This is an exact match on the full 16-bit value, so a type with more than one kind bit finds
  // no text.
  for (const RelationText& rt : kRelationTexts)
    if (rt.nValue == nRelationType) return rt.szText;
  return nullptr;
}

}  // namespace

int16_t Navigable::ConvertRelation2String(int16_t nRelationType, char* szOut) {
  const char* sz = RelationTextOf(nRelationType);
  // An unknown type still gets "" written when szOut is not null, and returns 0.
  if (szOut != nullptr) strcpy(szOut, sz != nullptr ? sz : "");
  return sz != nullptr ? 1 : 0;
}

int16_t Navigable::ConvertRelation2String(int16_t nRelationType, CPString* pstrOut) {
  const char* sz = RelationTextOf(nRelationType);
  if (pstrOut != nullptr) *pstrOut = sz != nullptr ? sz : "";
  return sz != nullptr ? 1 : 0;
}

int16_t Navigable::ConvertString2Relation(const char* szText, int16_t* pnOut) {
  CPString str(szText != nullptr ? szText : "");
  str.Filter(0x27);
  const auto Has = [&](const char* szWord) {
    long lPos = 0;
    return str.ContainsSubString(szWord, &lPos) != 0;
  };
  // Only the presence of "RT_OUT" picks the direction: any text without it is read as inward,
  // whether or not it says "RT_IN".
  const bool bOut = Has("RT_OUT");
  static constexpr RelationText kKinds[] = {
      {RT_CONNECTION, "RT_CONNECTION"},   {RT_SUMMARY, "RT_SUMMARY"},
      {RT_CREATION, "RT_CREATION"},       {RT_OWNERSHIP, "RT_OWNERSHIP"},
      {RT_REFERENCE, "RT_REFERENCE"},     {RT_NAMED, "RT_NAMED"},
      {RT_CONTAINMENT, "RT_CONTAINMENT"},
  };
  int16_t nKind = 0;
  // The first kind in kKinds whose text appears wins, so a text naming two kinds gets the one
  // listed earlier; RT_CONTAINMENT is tried last.
  for (const RelationText& rt : kKinds)
    if (Has(rt.szText)) {
      nKind = rt.nValue;
      break;
    }
  // Example: "RT_SUMMARY | RT_IN" has no RT_OUT, so kind 8 plus RT_IN gives 264; "RT_NAMED |
  // RT_OUT" gives 128.
  if (pnOut != nullptr) *pnOut = static_cast<int16_t>(bOut ? nKind : nKind + RT_IN);
  // The return value reports whether a kind was found; pnOut, when not null, is written either
  // way.
  return nKind != 0 ? 1 : 0;
}

}  // namespace palladin

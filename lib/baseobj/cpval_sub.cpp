// CPValue sub-values: the storage seam over the list form (ValueList) and
// the tree form (CPTree), the sub-value operations, the selector and the
// parent link.
//
// Map: storage seam (top), sub-values, selector and parent, searches.
#include <palladin/baseobj/cpval.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <palladin/baseobj/valuelist.h>
#include <palladin/cpcoll/btree.h>

#include <palladin/baseobj/cpval_internal.h>

namespace palladin {

using cpval_detail::kMaxDepth;
using cpval_detail::kModule;

namespace {

// Raises Exception 101 with the given detail; AddSubvalue and _set_pvalParent use it to refuse a
// parent chain that would loop or a value that another holder already holds.
[[noreturn]] void ThrowCycle(const char* szDetail) {
  throw Exception(101, szDetail);
}

// Releases a sub-value's collection reference (detached first).
void ReleaseHeld(CPValue* pval) {
  // Drops the reference the storage held. SubRemove and SubRemoveAll call it only after the value
  // has left the storage and its parent link is cleared, so a value destroyed here is no longer
  // reachable from this holder.
  pval->Release();
}

}  // namespace

// --- Sub-value storage

CPCollection* CPValue::EnsureCollection() {
  // The storage is created on first use, and its form follows the sublist-representation flag at
  // that moment: nonzero gives a CPTree, zero gives a ValueList. A new, empty storage has no stale
  // keys, so nSubState starts at 0.
  if (pclValues == nullptr) {
    if (_get_nSublistRepresentation() != 0)
      pclValues = new CPTree();
    else
      pclValues = new ValueList();
    if (pclValues == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "m_pclValues");
    nSubState = 0;
  }
  return pclValues;
}

CPCollection* CPValue::_get_pclValues() const {
  // A scalar answers null. Marking the tree stale makes SubFind fall back to a walk whenever a key
  // lookup misses.
  if (!IsCollection()) return nullptr;
  // The caller may change the collection behind this value's back: the tree
  // may get keys that are not names, the list loses its name index.
  if (IsTreeForm())
    nSubState |= kSubKeysStale;
  else if (pclValues != nullptr)
    static_cast<ValueList*>(pclValues)->Expose();
  return pclValues;
}

// Writes the value's address as decimal text into a buffer of at least 32 bytes. SubInsert and
// SubLeaf derive the same key from the same unnamed value, so a tree lookup can find it again.
const char* CPValue::AddressKey(const CPValue* pval, char* szBuffer) {
  snprintf(szBuffer, 32, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(pval)));
  return szBuffer;
}

// In list form the value is appended. In tree form it is keyed by its name, or by its address when
// it has none. When bKeyFree is true, SubFind has already seen that no leaf holds the name, so the
// second FindKeyString is skipped.
void CPValue::SubInsert(CPValue* pval, bool bKeyFree) {
  CPCollection* pcl = EnsureCollection();
  if (!IsTreeForm()) {
    auto* plst = static_cast<ValueList*>(pcl);
    plst->Add(pval);
    // The flag is whether this holder is pval's parent, which is the same test the tree form uses
    // for bOwnName.
    plst->Added(pval, pval->pvalParent == this);
    return;
  }
  auto* ptree = static_cast<CPTree*>(pcl);
  const char* szName = pval->_get_szName();
  char szAddress[32];
  // Only a value whose parent is this one tells it about a rename: any
  // other value is keyed by a string of the leaf's own.
  const bool bOwnName = szName != nullptr && szName[0] != '\0' && pval->pvalParent == this;
  // A key that is not the name (an empty name keyed by the address, a
  // made-unique key), or a value whose renames go unreported, leaves a
  // name the tree cannot find: lookups that miss walk from now on.
  if (pval->pvalParent != this || (szName != nullptr && szName[0] == '\0'))
    nSubState |= kSubKeysStale;
  // For example, a value with a null or empty name gets a key like "4387216", its address as
  // decimal text.
  const char* szKey =
      (szName != nullptr && szName[0] != '\0') ? szName : AddressKey(pval, szAddress);
  // An equal key would replace a held value without releasing it: a value
  // renamed after it was added leaves its old key behind, so a taken key
  // gets the address appended.
  if ((bKeyFree && bOwnName) || ptree->FindKeyString(szKey) == nullptr) {
    // With bOwnName the key is the name buffer itself, not a copy. SubRenamed depends on this: it
    // re-keys only a leaf whose key pointer equals the old name buffer.
    if (bOwnName) {
      ptree->AddKeyString(szKey, pval);
    } else {
      CPString strKey(szKey);
      ptree->AddKeyString(&strKey, pval);
    }
    return;
  }
  // The key no longer equals the name, so later lookups must be able to walk. For a name "a" that
  // is already taken, the key becomes "a", a \x01 byte, then the decimal address.
  nSubState |= kSubKeysStale;
  CPString strKey(szKey);
  snprintf(szAddress, sizeof szAddress, "\x01%ld",
           static_cast<long>(reinterpret_cast<intptr_t>(pval)));
  strKey += szAddress;
  ptree->AddKeyString(&strKey, pval);
}

// Works in tree form only. It first looks up the key that SubInsert would have chosen and accepts
// the leaf only if it holds pval itself, since another value may own that key. Otherwise it walks
// every leaf.
Leaf* CPValue::SubLeaf(const CPValue* pval) const {
  if (pclValues == nullptr || pval == nullptr || !IsTreeForm()) return nullptr;
  auto* ptree = static_cast<CPTree*>(pclValues);
  if (ptree->Length() == 0) return nullptr;
  const char* szName = pval->_get_szName();
  char szAddress[32];
  const char* szKey =
      (szName != nullptr && szName[0] != '\0') ? szName : AddressKey(pval, szAddress);
  Leaf* plf = ptree->FindLeaf(reinterpret_cast<uintptr_t>(szKey));
  if (plf != nullptr && plf->_get_pvValue() == pval) return plf;
  // Stale or made-unique keys: walk.
  for (plf = ptree->_get_plfHead(); plf != nullptr; plf = plf->_get_plfNext())
    if (plf->_get_pvValue() == pval) return plf;
  return nullptr;
}

// Always marks keys stale. In list form it passes the rename to the list. In tree form it re-adds
// the value under a copy of the old text, so the leaf stops pointing at the value's name buffer.
// If the tree's cursor was on that leaf, the cursor is moved back to the value.
void CPValue::SubRenamed(CPValue* pval, const char* pcOld) noexcept {
  nSubState |= kSubKeysStale;
  if (pclValues == nullptr) return;
  if (!IsTreeForm()) return static_cast<ValueList*>(pclValues)->Renamed();
  if (pcOld == nullptr || pcOld[0] == '\0') return;
  auto* ptree = static_cast<CPTree*>(pclValues);
  if (ptree->Length() == 0) return;
  Leaf* plf = ptree->FindLeaf(reinterpret_cast<uintptr_t>(pcOld));
  // Only a leaf keyed by the old buffer itself needs a key of its own.
  if (plf == nullptr || plf->_get_szKey() != pcOld || plf->_get_pvValue() != pval) return;
  // This must be read before DetachLeaf, because the leaf is gone afterwards.
  const bool bCursorHere = ptree->RetrieveLeaf() == plf;
  try {
    CPString strKey(pcOld);
    ptree->DetachLeaf(plf);
    // The same text: the value keeps its position.
    ptree->AddKeyString(&strKey, pval);
  } catch (...) {
    // The method is noexcept, so a throw from the copy or the re-add is caught here and handed to
    // the exceptions object instead of escaping.
    _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pstrKey");
  }
  // A nonzero GotoTop means the tree is not empty. Next then advances until Retrieve returns pval
  // again.
  if (bCursorHere && ptree->GotoTop() != 0) {
    while (ptree->RetrieveLeaf() != nullptr && ptree->Retrieve() != pval) ptree->Next();
  }
}

// Returns null when ul is past the end. The list form indexes directly. The tree form follows ul
// links from the head, so ul = 2 goes head, next, next.
CPValue* CPValue::SubAt(uint32_t ul) const {
  if (pclValues == nullptr || ul >= pclValues->Length()) return nullptr;
  if (!IsTreeForm()) return static_cast<ValueList*>(pclValues)->At(ul);
  // The tree's RetrieveIDX is a numeric-key lookup: walk by position.
  Leaf* plf = static_cast<CPTree*>(pclValues)->_get_plfHead();
  for (uint32_t i = 0; i < ul && plf != nullptr; ++i) plf = plf->_get_plfNext();
  return plf != nullptr ? static_cast<CPValue*>(plf->_get_pvValue()) : nullptr;
}

// In tree form the key hit counts only if the held value's current name still matches, because a
// renamed value can leave its old key behind. After a miss, the walk runs only when keys are
// stale. The list form always goes to FindNamed.
CPValue* CPValue::SubFind(const char* szName, bool* pbKeyAbsent) const {
  if (pbKeyAbsent != nullptr) *pbKeyAbsent = false;
  if (szName == nullptr || pclValues == nullptr) return nullptr;
  if (IsTreeForm()) {
    auto* pval = static_cast<CPValue*>(static_cast<CPTree*>(pclValues)->FindKeyString(szName));
    if (pval != nullptr && pval->_get_szName() != nullptr &&
        strcmp(pval->_get_szName(), szName) == 0)
      return pval;
    // This is true only when no leaf holds the key at all. A key held by a value of another name
    // leaves it false, so SubInsert checks again and appends the address.
    if (pbKeyAbsent != nullptr) *pbKeyAbsent = pval == nullptr;
    // Every key matches its value's name unless a held value was renamed
    // (or the tree was handed out): only then can a walk find more.
    if ((nSubState & kSubKeysStale) == 0) return nullptr;
  }
  // Comparing hashes first means strcmp runs only on values whose ulNameHash matches.
  const uint32_t ulHash = NameHash(szName);
  if (!IsTreeForm()) return static_cast<ValueList*>(pclValues)->FindNamed(szName, ulHash);
  CPValue* pvalFound = nullptr;
  ForEachSub([&](CPValue* pval) {
    if (pval->ulNameHash != ulHash) return false;
    const char* sz = pval->_get_szName();
    if (sz != nullptr && strcmp(sz, szName) == 0) {
      pvalFound = pval;
      return true;
    }
    return false;
  });
  return pvalFound;
}

bool CPValue::SubContains(const CPValue* pval) const {
  if (pclValues == nullptr || pval == nullptr) return false;
  if (!IsTreeForm())
    return static_cast<CPList*>(pclValues)->Exists(const_cast<CPValue*>(pval)) != 0;
  return SubLeaf(pval) != nullptr;
}

// The value is detached from the storage first. Its parent is then cleared, but only if it is this
// holder, because a value added by PromoteToCollection has a null parent. Then the reference is
// dropped. CheckSelector only clamps by count, so a surviving index may now name a different
// value.
bool CPValue::SubRemove(CPValue* pval) {
  if (pclValues == nullptr || pval == nullptr) return false;
  if (!IsTreeForm()) {
    auto* plst = static_cast<ValueList*>(pclValues);
    if (plst->Detach(pval) == 0) return false;
    plst->Removed(pval);
  } else {
    Leaf* plf = SubLeaf(pval);
    if (plf == nullptr) return false;
    static_cast<CPTree*>(pclValues)->DetachLeaf(plf);
  }
  if (pval->pvalParent == this) pval->pvalParent = nullptr;
  ReleaseHeld(pval);
  CheckSelector();
  return true;
}

// The values are gathered before DetachAll, because the storage can no longer list them
// afterwards. They are released only after the storage and nSubState are empty.
void CPValue::SubRemoveAll() {
  if (pclValues == nullptr) return;
  std::vector<CPValue*> v;
  v.reserve(pclValues->Length());
  ForEachSub([&](CPValue* pval) {
    v.push_back(pval);
    return false;
  });
  pclValues->DetachAll();
  if (!IsTreeForm()) static_cast<ValueList*>(pclValues)->Cleared();
  nSubState = 0;
  for (CPValue* pval : v) {
    if (pval->pvalParent == this) pval->pvalParent = nullptr;
    ReleaseHeld(pval);
  }
  nSelector = -1;
}

// With three sub-values, a selector of 3 or more becomes -1, and 0 through 2 are kept.
void CPValue::CheckSelector() {
  if (nSelector >= 0 && static_cast<uint32_t>(nSelector) >= GetSubvalueCount()) nSelector = -1;
}

// --- Sub-values

bool CPValue::IsSelfOrAncestor(const CPValue* pval) const {
  // Walks the parent chain starting at this value. A chain longer than kMaxDepth counts as a hit,
  // so a looping or overly deep chain is refused as a cycle.
  int nDepth = 0;
  for (const CPValue* p = this; p != nullptr; p = p->pvalParent) {
    if (p == pval) return true;
    if (++nDepth > kMaxDepth) return true;
  }
  return false;
}

// A scalar holder is promoted with its content dropped. A clashing name with bMakeUnique appends
// "X" until the name is free: with "t" and "tX" held, "t" becomes "tXX". Without bMakeUnique the
// old value is removed and released.
CPValue* CPValue::AddSubvalue(CPValue* pvalNew, const char* szName, int16_t bMakeUnique) {
  if (pvalNew == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "pvalNew");
  if (IsSelfOrAncestor(pvalNew)) ThrowCycle("a value cannot hold its own ancestor");
  // A value is held by one collection at a time.
  if (pvalNew->IsHeld()) ThrowCycle("a value held as a sub-value cannot be added again");
  if (!IsCollection()) PromoteToCollection(0, -1);
  EnsureCollection();
  if (szName != nullptr) pvalNew->_set_szName(szName);
  const char* szCandidate = pvalNew->_get_szName();
  bool bKeyFree = false;
  if (szCandidate != nullptr && szCandidate[0] != '\0') {
    CPValue* pvalOld = SubFind(szCandidate, &bKeyFree);
    if (pvalOld != nullptr && bMakeUnique != 0) {
      CPString str(szCandidate);
      do {
        str += "X";
      } while (SubFind(str._get_szBuffer(), &bKeyFree) != nullptr);
      pvalNew->_set_szName(str._get_szBuffer());
    } else if (pvalOld != nullptr) {
      SubRemove(pvalOld);
      bKeyFree = false;
    }
  }
  // The parent must be set before SubInsert, which keys the tree by the name buffer only when
  // pval's parent is this holder.
  pvalNew->pvalParent = this;
  SubInsert(pvalNew, bKeyFree);
  // The collection's reference is the caller's, taken over. A value that
  // the caller never counted (count 0) is counted now.
  if (pvalNew->_get_nRefCount() == 0) pvalNew->AddRef();
  return pvalNew;
}

// Each scalar overload makes a value holding one reference and sets it. If Set throws, that
// reference is dropped so the value is not leaked. Otherwise AddSubvalue hands the reference to
// the storage.
#define CPVAL_ADD_SCALAR(T)                                                     \
  CPValue* CPValue::AddSubvalue(T v, const char* szName, int16_t bMakeUnique) { \
    CPValue* pval = new CPValue();                                              \
    pval->AddRef();                                                             \
    try {                                                                       \
      pval->Set(v);                                                             \
    } catch (...) {                                                             \
      pval->Release();                                                          \
      throw;                                                                    \
    }                                                                           \
    return AddSubvalue(pval, szName, bMakeUnique);                              \
  }
CPVAL_ADD_SCALAR(int16_t)
CPVAL_ADD_SCALAR(int32_t)
CPVAL_ADD_SCALAR(float)
CPVAL_ADD_SCALAR(double)
CPVAL_ADD_SCALAR(const char*)
#undef CPVAL_ADD_SCALAR

CPValue* CPValue::InternSubvalue(const char* szName) {
  // Returns the held value of that name if there is one. Otherwise it adds an empty value under
  // the name, promoting a scalar holder first.
  if (CPValue* pval = GetSubvalueByName(szName)) return pval;
  CPValue* pval = new CPValue();
  pval->AddRef();
  return AddSubvalue(pval, szName, 0);
}

CPValue* CPValue::GetSubvalueByName(const char* szName) const {
  if (!IsCollection()) return nullptr;
  return SubFind(szName);
}

CPValue* CPValue::GetSubvalueByIndex(uint32_t ulIndex) const {
  if (!IsCollection()) return nullptr;
  return SubAt(ulIndex);
}

// Both methods use the storage's single cursor. Anything else that moves it, such as SubRenamed
// restoring its position or another GetFirstSubvalue, changes where GetNextSubvalue continues.
CPValue* CPValue::GetFirstSubvalue() {
  // Both forms walk by position with the collection's cursor.
  if (!IsCollection() || pclValues == nullptr) return nullptr;
  if (pclValues->GotoTop() == 0) return nullptr;
  return static_cast<CPValue*>(pclValues->Retrieve());
}

CPValue* CPValue::GetNextSubvalue() {
  if (!IsCollection() || pclValues == nullptr) return nullptr;
  if (pclValues->Next() == 0) return nullptr;
  return static_cast<CPValue*>(pclValues->Retrieve());
}

uint32_t CPValue::GetSubvalueCount() const {
  if (!IsCollection() || pclValues == nullptr) return 0;
  return pclValues->Length();
}

// Returns 0 when there is no storage. A missing name returns 1 in tree form and 0 in list form. A
// found value is removed and the call returns 1.
int16_t CPValue::DeleteNamedValue(const char* szName) {
  if (szName == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "szValName");
  if (pclValues == nullptr) return 0;
  CPValue* pval = SubFind(szName);
  if (pval == nullptr) return _get_nSublistRepresentation() != 0 ? 1 : 0;
  SubRemove(pval);
  return 1;
}

int16_t CPValue::DeleteIndexedValue(int16_t nIndex) {
  if (pclValues == nullptr) return 0;
  if (nIndex < 0) return 0;
  CPValue* pval = SubAt(static_cast<uint32_t>(nIndex));
  return (pval != nullptr && SubRemove(pval)) ? 1 : 0;
}

// Returns 1 whenever storage exists, whether or not pval was held.
int16_t CPValue::DeleteValue(CPValue* pval) {
  if (pclValues == nullptr) return 0;
  SubRemove(pval);
  return 1;
}

int16_t CPValue::DeleteAllSubvalues() {
  if (pclValues == nullptr) return 0;
  SubRemoveAll();
  return 1;
}

// The second argument is ignored. With bKeep, a copy of the scalar gets its own reference and
// becomes the unnamed first sub-value. Without bKeep, the scalar's content is lost when the token
// is uninitialized.
void CPValue::PromoteToCollection(int16_t bKeep, int16_t) {
  if (IsCollection()) return;
  CPValue* pvalSingle = nullptr;
  if (bKeep != 0) {
    pvalSingle = new CPValue(*this);
    if (pvalSingle == nullptr) _get_gexeptnsThe()->FailIfNIL(kModule, __LINE__, "pvalSingle");
    pvalSingle->AddRef();
  }
  Token::UnInitialize();
  Token::_set_nDataType(TY_COLLECTION);
  EnsureCollection();
  if (pvalSingle != nullptr) {
    // Added directly: its parent stays null.
    pvalSingle->_set_szName(nullptr);
    SubInsert(pvalSingle);
  }
}

// Any representation above 1 throws. The values move in order from the old storage to the new one
// without being released, so their references carry over. With no values and no collection type,
// no new storage is made.
void CPValue::ConvertSublistRepresentation(uint8_t nRepresentation) {
  if (nRepresentation > 1) throw kBadRepresentation;
  if (nRepresentation == _get_nSublistRepresentation()) return;
  std::vector<CPValue*> v;
  if (pclValues != nullptr) {
    v.reserve(pclValues->Length());
    ForEachSub([&](CPValue* pval) {
      v.push_back(pval);
      return false;
    });
    pclValues->DetachAll();
    delete pclValues;
    pclValues = nullptr;
  }
  CPValue* pvalSelected = nSelector >= 0 && static_cast<size_t>(nSelector) < v.size()
                              ? v[static_cast<size_t>(nSelector)]
                              : nullptr;
  SetFlag(kSublistRepresentation, nRepresentation);
  if (v.empty() && !IsCollection()) return;
  EnsureCollection();
  for (CPValue* pval : v) SubInsert(pval);
  // The selection follows its value to its new position.
  nSelector = -1;
  if (pvalSelected != nullptr) {
    int16_t n = 0;
    ForEachSub([&](CPValue* pval) {
      if (pval == pvalSelected) {
        nSelector = n;
        return true;
      }
      ++n;
      return false;
    });
  }
}

// Forces the list form, converting a tree first. The list is exposed before being handed out
// because the caller may change it.
CPList* CPValue::_get_plstValues() {
  ConvertSublistRepresentation(0);
  if (!IsCollection()) return nullptr;
  if (pclValues != nullptr) static_cast<ValueList*>(pclValues)->Expose();
  return static_cast<CPList*>(pclValues);
}

// --- Selector and parent

void CPValue::_set_nSelector(int16_t nIndex, int16_t bFlag) {
  // With a zero flag, the index is checked against the count. With the flag set, any index is
  // stored, but CheckSelector still clears one at or past the count; a negative index stays
  // negative and means none.
  if (bFlag == 0 &&
      (nIndex < 0 || !IsCollection() || static_cast<uint32_t>(nIndex) >= GetSubvalueCount()))
    nSelector = -1;
  else
    nSelector = nIndex;
  // Even with the flag set, an index that names no sub-value selects none.
  CheckSelector();
}

// Scans by position and selects the first match. In tree form each SubAt walks from the head, so
// the scan costs quadratic steps.
int16_t CPValue::SetSelectedSubvalue(const char* szName) {
  if (szName == nullptr) _get_gexeptnsThe()->Assert(kModule, __LINE__, "szValueName");
  const uint32_t nCount = GetSubvalueCount();
  for (uint32_t i = 0; i < nCount; ++i) {
    const char* sz = SubAt(i)->_get_szName();
    if (sz != nullptr && strcmp(sz, szName) == 0) {
      nSelector = static_cast<int16_t>(i);
      return 1;
    }
  }
  nSelector = -1;
  return 0;
}

// The comparison is by identity. A value with a null parent, such as the copy made by
// PromoteToCollection, never counts as selected.
int16_t CPValue::IsSelectedChild() const {
  if (pvalParent == nullptr || pvalParent->nSelector < 0) return 0;
  return pvalParent->SubAt(static_cast<uint32_t>(pvalParent->nSelector)) == this ? 1 : 0;
}

// Both the parent link and actual membership are required. A value whose parent was set through
// _set_pvalParent but that was never added is not held.
bool CPValue::IsHeld() const {
  return pvalParent != nullptr && pvalParent->SubContains(this);
}

// Setting the same parent again does nothing. The parent of a held value cannot change, and pval
// may not be this value or any value below it.
void CPValue::_set_pvalParent(CPValue* pval) {
  if (pval == pvalParent) return;
  if (IsHeld()) ThrowCycle("a held sub-value keeps its holder as parent");
  if (pval != nullptr && pval->IsSelfOrAncestor(this))
    ThrowCycle("a value cannot be its own ancestor");
  pvalParent = pval;
}

// The walk stops after kMaxDepth - 1 steps, so a looping chain returns an inner value instead of
// spinning.
CPValue* CPValue::GetTopParent() {
  CPValue* pval = this;
  int nDepth = 0;
  while (pval->pvalParent != nullptr && ++nDepth < kMaxDepth) pval = pval->pvalParent;
  return pval;
}

// --- Searches

namespace {

// The sub-values at the start of a walk, each counted for the walk: a
// callback may remove or add sub-values without breaking it.
class SubSnapshot {
 public:
  // Undoes each AddRef taken while filling v, even when a callback throws.
  ~SubSnapshot() {
    for (CPValue* pval : v) pval->Release();
  }
  std::vector<CPValue*> v;
};

}  // namespace

// A scalar is passed to pfn itself, once. For a collection, the snapshot keeps a sub-value alive
// even if a callback removes it, until the walk ends.
void CPValue::ForEach(PFNVALUE pfn, void* pvUser) {
  if (pfn == nullptr) return;
  if (!IsCollection()) return pfn(this, pvUser);
  SubSnapshot snap;
  snap.v.reserve(GetSubvalueCount());
  ForEachSub([&](CPValue* pval) {
    pval->AddRef();
    snap.v.push_back(pval);
    return false;
  });
  for (CPValue* pval : snap.v) pfn(pval, pvUser);
}

CPValue* CPValue::FirstSubvalueThat(PFNVALUETEST pfn, void* pvUser) {
  const int16_t n = FindIndexOfMatchingSubval(pfn, pvUser);
  return n >= 0 ? SubAt(static_cast<uint32_t>(n)) : nullptr;
}

// Only the first 32768 snapshot entries are tested, because the answer is an int16_t. The hit's
// position is then looked up in the current storage. A hit that was removed, or that now sits at
// position 32767 or later, gives -1.
int16_t CPValue::FindIndexOfMatchingSubval(PFNVALUETEST pfn, void* pvUser) {
  if (pfn == nullptr || !IsCollection()) return -1;
  SubSnapshot snap;
  snap.v.reserve(GetSubvalueCount());
  ForEachSub([&](CPValue* pval) {
    pval->AddRef();
    snap.v.push_back(pval);
    return false;
  });
  const size_t nLast = snap.v.size() < 32768 ? snap.v.size() : 32768;
  for (size_t i = 0; i < nLast; ++i)
    if (pfn(snap.v[i], pvUser) != 0) {
      // The callback may have moved it: answer where it is now.
      CPValue* pvalHit = snap.v[i];
      int16_t nAt = -1, n = 0;
      ForEachSub([&](CPValue* pval) {
        if (pval == pvalHit) {
          nAt = n;
          return true;
        }
        return ++n == 32767;
      });
      return nAt;
    }
  return -1;
}

// Each overload below tests a sub-value's converted form against the argument, which is passed
// through pvUser.
int16_t CPValue::FindIndexOfMatchingSubval(char c) {
  return FindIndexOfMatchingSubval(
      [](CPValue* pval, void* pv) { return pval->GetAsChar() == *static_cast<char*>(pv) ? 1 : 0; },
      &c);
}

int16_t CPValue::FindIndexOfMatchingSubval(int16_t n) {
  return FindIndexOfMatchingSubval(
      [](CPValue* pval, void* pv) {
        return pval->GetAsShort(0) == *static_cast<int16_t*>(pv) ? 1 : 0;
      },
      &n);
}

int16_t CPValue::FindIndexOfMatchingSubval(int32_t l) {
  return FindIndexOfMatchingSubval(
      [](CPValue* pval, void* pv) {
        return pval->GetAsLong() == *static_cast<int32_t*>(pv) ? 1 : 0;
      },
      &l);
}

int16_t CPValue::FindIndexOfMatchingSubval(float f) {
  return FindIndexOfMatchingSubval(
      [](CPValue* pval, void* pv) {
        return pval->GetAsFloat(0) == *static_cast<float*>(pv) ? 1 : 0;
      },
      &f);
}

int16_t CPValue::FindIndexOfMatchingSubval(double db) {
  return FindIndexOfMatchingSubval(
      [](CPValue* pval, void* pv) {
        return pval->GetAsDouble() == *static_cast<double*>(pv) ? 1 : 0;
      },
      &db);
}

// A null text gives -1. A collection sub-value is compared by its printed {…} expression, since
// GetAsString prints collections that way.
int16_t CPValue::FindIndexOfMatchingSubval(const char* szText) {
  if (szText == nullptr) return -1;
  return FindIndexOfMatchingSubval(
      [](CPValue* pval, void* pv) {
        return strcmp(pval->GetAsString(6)._get_szBuffer(), static_cast<const char*>(pv)) == 0 ? 1
                                                                                               : 0;
      },
      const_cast<char*>(szText));
}

}  // namespace palladin

// ValueList: the list form of a CPValue's sub-values with its name index.
#include <palladin/baseobj/valuelist.h>

#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/baseobj/cpval.h>

namespace palladin {

// Each side array is freed here; the destructor does nothing else.
ValueList::~ValueList() {
  DropIndex();
  DropPositions();
}

void ValueList::DropPositions() noexcept {
  free(ppvalByPos);
  ppvalByPos = nullptr;
  nPosCapacity = 0;
  nPositions = 0;
}

// The array's capacity is the first doubling of kMinCapacity that is not below Length(). The array
// takes every value in list order, so At(i) becomes a plain read. On a failed malloc it returns
// false and changes nothing, so the caller walks the list instead.
bool ValueList::BuildPositions() noexcept {
  uint32_t nCap = kMinCapacity;
  while (nCap < Length()) nCap *= 2;
  auto** ppval = static_cast<CPValue**>(malloc(nCap * sizeof(CPValue*)));
  if (ppval == nullptr) return false;
  uint32_t n = 0;
  for (CPBucket* pbkt = _get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    ppval[n++] = static_cast<CPValue*>(pbkt->_get_pvData());
  ppvalByPos = ppval;
  nPosCapacity = nCap;
  nPositions = n;
  return true;
}

CPValue* ValueList::At(uint32_t ul) {
  if (ul >= Length()) return nullptr;
  // Lists that are exposed or shorter than kIndexFrom, or whose position array cannot be built,
  // are walked. Since ul < Length(), the walk never reaches a null bucket.
  if (ppvalByPos == nullptr && (bExposed || Length() < kIndexFrom || !BuildPositions())) {
    // A walk from the head, leaving the cursor where the caller's walk is.
    CPBucket* pbkt = _get_pbktHead();
    for (uint32_t i = 0; i < ul; ++i) pbkt = pbkt->pbktNext;
    return static_cast<CPValue*>(pbkt->_get_pvData());
  }
  return ppvalByPos[ul];
}

// The hashes share the slot block made by Grow, so one free releases both and pulHashes is only
// cleared.
void ValueList::DropIndex() noexcept {
  free(ppvalSlots);
  ppvalSlots = nullptr;
  pulHashes = nullptr;
  nCapacity = 0;
  nEntries = 0;
}

// After this, At and FindNamed walk the list and build no side arrays, because both test bExposed
// first.
void ValueList::Expose() noexcept {
  bExposed = true;
  DropIndex();
  DropPositions();
}

// The stored hash filters out most values before strcmp. Values without a name are skipped. The
// first match in list order wins.
CPValue* ValueList::WalkNamed(const char* szName, uint32_t ulHash) const {
  for (CPBucket* pbkt = _get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
    auto* pval = static_cast<CPValue*>(pbkt->_get_pvData());
    if (pval->_get_ulNameHash() != ulHash) continue;
    const char* sz = pval->_get_szName();
    if (sz != nullptr && strcmp(sz, szName) == 0) return pval;
  }
  return nullptr;
}

// calloc zeroes the block, so every new slot starts empty. Placement masks with nCapacity - 1, so
// the new capacity must be a power of two. A failed allocation throws before any member changes.
void ValueList::Grow(uint32_t nNewCapacity) {
  // One block: the slots, then the hashes.
  void* pv = calloc(nNewCapacity, sizeof(CPValue*) + sizeof(uint32_t));
  if (pv == nullptr) throw std::bad_alloc();
  CPValue** ppvalOld = ppvalSlots;
  uint32_t* pulOld = pulHashes;
  const uint32_t nOld = nCapacity;
  ppvalSlots = static_cast<CPValue**>(pv);
  pulHashes = reinterpret_cast<uint32_t*>(ppvalSlots + nNewCapacity);
  nCapacity = nNewCapacity;
  nEntries = 0;
  for (uint32_t i = 0; i < nOld; ++i)
    if (ppvalOld[i] != nullptr) Place(ppvalOld[i], pulOld[i]);
  free(ppvalOld);
}

// Linear probing stops at the first empty slot. It always finds one because Build and Added keep
// the load at or below 3/4.
void ValueList::Place(CPValue* pval, uint32_t ulHash) {
  const uint32_t nMask = nCapacity - 1;
  uint32_t i = ulHash & nMask;
  while (ppvalSlots[i] != nullptr) i = (i + 1) & nMask;
  ppvalSlots[i] = pval;
  pulHashes[i] = ulHash;
  ++nEntries;
}

void ValueList::Build() {
  uint32_t nNamed = 0;
  for (CPBucket* pbkt = _get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext)
    if (static_cast<CPValue*>(pbkt->_get_pvData())->_get_szName() != nullptr) ++nNamed;
  uint32_t nCap = kMinCapacity;
  while (nNamed * 4 > nCap * 3) nCap *= 2;
  Grow(nCap);
  for (CPBucket* pbkt = _get_pbktHead(); pbkt != nullptr; pbkt = pbkt->pbktNext) {
    auto* pval = static_cast<CPValue*>(pbkt->_get_pvData());
    if (pval->_get_szName() != nullptr) Place(pval, pval->_get_ulNameHash());
  }
}

CPValue* ValueList::FindNamed(const char* szName, uint32_t ulHash) {
  if (ppvalSlots == nullptr) {
    // Once an unparented value has been added (bForeign), no index is built until Cleared.
    if (bExposed || bForeign || Length() < kIndexFrom) return WalkNamed(szName, ulHash);
    try {
      Build();
    } catch (const std::bad_alloc&) {
      // No room for an index: walk.
      DropIndex();
      return WalkNamed(szName, ulHash);
    }
  }
  const uint32_t nMask = nCapacity - 1;
  CPValue* pvalFound = nullptr;
  for (uint32_t i = ulHash & nMask; ppvalSlots[i] != nullptr; i = (i + 1) & nMask) {
    if (pulHashes[i] != ulHash) continue;
    const char* sz = ppvalSlots[i]->_get_szName();
    if (sz == nullptr || strcmp(sz, szName) != 0) continue;
    // Two of one name: the first in list order is the answer.
    if (pvalFound != nullptr) return WalkNamed(szName, ulHash);
    pvalFound = ppvalSlots[i];
  }
  return pvalFound;
}

// The new value is appended to the position array. If realloc fails, the array is dropped and
// rebuilt later. A failed index Grow only drops the index, and the next FindNamed builds it again
// from the list.
void ValueList::Added(CPValue* pval, bool bParented) {
  if (ppvalByPos != nullptr) {
    if (nPositions == nPosCapacity) {
      void* pv = realloc(ppvalByPos, 2 * nPosCapacity * sizeof(CPValue*));
      if (pv == nullptr) {
        DropPositions();
      } else {
        ppvalByPos = static_cast<CPValue**>(pv);
        nPosCapacity *= 2;
      }
    }
    if (ppvalByPos != nullptr) ppvalByPos[nPositions++] = pval;
  }
  if (!bParented) {
    bForeign = true;
    DropIndex();
    return;
  }
  if (ppvalSlots == nullptr || pval->_get_szName() == nullptr) return;
  if ((nEntries + 1) * 4 > nCapacity * 3) {
    try {
      Grow(nCapacity * 2);
    } catch (const std::bad_alloc&) {
      DropIndex();
      return;
    }
  }
  Place(pval, pval->_get_ulNameHash());
}

void ValueList::Removed(CPValue* pval) {
  // Removing a value shifts the positions of every later value, so the position array is rebuilt
  // on demand.
  DropPositions();
  if (ppvalSlots == nullptr || pval->_get_szName() == nullptr) return;
  const uint32_t nMask = nCapacity - 1;
  uint32_t i = pval->_get_ulNameHash() & nMask;
  while (ppvalSlots[i] != nullptr && ppvalSlots[i] != pval) i = (i + 1) & nMask;
  if (ppvalSlots[i] == nullptr) {
    // Not where its hash says: the index no longer describes the list.
    DropIndex();
    return;
  }
  // Backward shift: later entries of the run move up unless their home
  // slot lies after the hole.
  for (uint32_t j = (i + 1) & nMask; ppvalSlots[j] != nullptr; j = (j + 1) & nMask) {
    const uint32_t nHome = pulHashes[j] & nMask;
    // An entry stays when its home lies cyclically in (i, j]. For example, with 8 slots, a hole at
    // 6 and an entry at 1: a home of 7 keeps it in place, while a home of 5 moves it into slot 6.
    const bool bStays = (i <= j) ? (i < nHome && nHome <= j) : (i < nHome || nHome <= j);
    if (bStays) continue;
    ppvalSlots[i] = ppvalSlots[j];
    pulHashes[i] = pulHashes[j];
    i = j;
  }
  ppvalSlots[i] = nullptr;
  pulHashes[i] = 0;
  --nEntries;
}

// Clearing bForeign lets the next FindNamed build an index again.
void ValueList::Cleared() {
  DropIndex();
  DropPositions();
  bForeign = false;
}

}  // namespace palladin

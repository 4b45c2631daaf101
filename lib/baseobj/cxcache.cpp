// CacheObject and CreateableCache.

#include <palladin/baseobj/cxcache.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/reporter.h>

#include "cxcache_internal.h"

namespace palladin {

using cxcache_detail::Count;
using cxcache_detail::kCacheModule;

// When nonzero, every Hit and Miss also writes the running request, hit and size counts through
// LogStatistics.
int16_t CreateableCache::bLogStatistics = 0;

// ---------------------------------------------------------------------------
// CacheObject

static_assert(sizeof(CacheObject) <= 72, "a cache entry fits the pool's 72-byte blocks");

// A size up to the leaf pool's block size (the static_assert above keeps a plain CacheObject
// within it) comes from that pool; a larger size, as for a bigger derived class, goes to
// Createable's allocator.
void* CacheObject::operator new(size_t nSize) {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf))
    return cpcoll_pool::Allocate(cpcoll_pool::kPoolLeaf);
  return Createable::operator new(nSize);
}

// The sized delete picks the allocator by the same size test as operator new, so each block goes
// back to the allocator it came from.
void CacheObject::operator delete(void* p, size_t nSize) noexcept {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf))
    cpcoll_pool::Free(p, cpcoll_pool::kPoolLeaf);
  else
    Createable::operator delete(p);
}

// pcr must not be null: the body takes a reference on it at once. The key fields and list links
// stay empty until Store fills them.
CacheObject::CacheObject(Createable* pcr, uint64_t ulUse)
    : bStringKey(0),
      pcreateable(pcr),
      ulLastUse(ulUse),
      pcoOlder(nullptr),
      pcoNewer(nullptr),
      lKey(0) {
  pcreateable->AddRef();
}

CacheObject::~CacheObject() {
  if (pcreateable != nullptr) pcreateable->Release();
}

// The new object is referenced before the old one is released, so storing the object already held
// cannot drop its count to zero in between.
void CacheObject::Store(Createable* pcr) {
  pcr->AddRef();
  Createable* pcrOld = pcreateable;
  pcreateable = pcr;
  if (pcrOld != nullptr) pcrOld->Release();
}

// ---------------------------------------------------------------------------
// CreateableCache

CreateableCache::CreateableCache(unsigned long ulMaxElements, CacheMode eModeIn)
    : nMaxElements(static_cast<uint32_t>(ulMaxElements)),
      eMode(eModeIn),
      nRequests(0),
      nHits(0),
      pcoOldest(nullptr),
      pcoNewest(nullptr),
      ulUses(0) {
  // Turned on before any key is added; Store and the lookups keep each entry's pointer and last
  // use in the key's words from LookupNumWords and LookupTextWords.
  dctThe._set_bUserWords(1);
}

CreateableCache::~CreateableCache() {
  Clear();
}

// The use list runs from pcoOldest to pcoNewest in the order of stores; an empty list gets pco as
// both ends.
void CreateableCache::LinkNewest(CacheObject* pco) {
  pco->pcoNewer = nullptr;
  pco->pcoOlder = pcoNewest;
  if (pcoNewest != nullptr)
    pcoNewest->pcoNewer = pco;
  else
    pcoOldest = pco;
  pcoNewest = pco;
}

// Either neighbour may be missing, in which case the matching end of the list moves instead; pco
// leaves with both links cleared.
void CreateableCache::Unlink(CacheObject* pco) {
  if (pco->pcoOlder != nullptr)
    pco->pcoOlder->pcoNewer = pco->pcoNewer;
  else
    pcoOldest = pco->pcoNewer;
  if (pco->pcoNewer != nullptr)
    pco->pcoNewer->pcoOlder = pco->pcoOlder;
  else
    pcoNewest = pco->pcoOlder;
  pco->pcoOlder = pco->pcoNewer = nullptr;
}

// Both lookups leave the key's words in *ppulWords, which may be null for an absent key
// (_get_ulLastUse tests for that), and return the entry read from them.
inline CacheObject* CreateableCache::Lookup(long lKey, uint64_t** ppulWords) {
  *ppulWords = dctThe.LookupNumWords(static_cast<unsigned long>(lKey)).pulWords;
  return EntryOf(*ppulWords);
}

inline CacheObject* CreateableCache::Lookup(const char* szKey, uint64_t** ppulWords) {
  *ppulWords = dctThe.LookupTextWords(szKey).pulWords;
  return EntryOf(*ppulWords);
}

// Looks the entry up again by its own key and asserts the key still leads back to this entry.
uint64_t* CreateableCache::WordsOf(CacheObject* pco) {
  uint64_t* pulWords = nullptr;
  CacheObject* pcoFound =
      pco->bStringKey ? Lookup(pco->szKey, &pulWords) : Lookup(pco->lKey, &pulWords);
  PALLADIN_ASSERT(kCacheModule, pcoFound == pco && pulWords != nullptr);
  return pulWords;
}

// Key out of the index, entry out of the list, then the cache's reference on the entry goes, which
// releases the stored object with it.
void CreateableCache::Drop(CacheObject* pco) {
  if (pco->bStringKey)
    dctThe.DetachKeyString(pco->szKey);
  else
    dctThe.DetachKeyNum(static_cast<unsigned long>(pco->lKey));
  Unlink(pco);
  pco->Release();
}

// Runs only once the index holds nMaxElements keys or more. Any mode other than cacheLRU empties
// the whole cache; LRU mode removes a third, e.g. 10 keys at a limit of 10 lose 3.
void CreateableCache::Trim() {
  if (dctThe.Length() < nMaxElements) return;
  if (eMode != cacheLRU)
    Clear();
  else
    RemoveLRUCacheObject();
}

void CreateableCache::RemoveLRUCacheObject() {
  // With fewer than 3 keys the third rounds to 0 and nothing is removed.
  const uint32_t n = dctThe.Length() / 3;
  if (n == 0) return;
  // The n entries with the oldest last use go. The use list is ordered by
  // each entry's latest store, and an entry's last use is at least its
  // store: no entry further along the list can have a last use older than
  // the store of the entry at hand. So the walk collects entries with
  // their last use (from the index) in a min-heap, and takes the heap's
  // oldest whenever it is older than the next entry's store.
  using Candidate = std::pair<uint64_t, CacheObject*>;
  std::vector<Candidate> vHeap;
  const auto Later = [](const Candidate& a, const Candidate& b) { return a.first > b.first; };
  // Taken out of the cache first, released afterwards: a released object's
  // destructor may use the cache.
  std::vector<CacheObject*> vpco;
  vpco.reserve(n);
  CacheObject* pcoNext = pcoOldest;
  while (vpco.size() < n) {
    // Trace: A stored at 1 and last used at 5, B at 2 and 2, C at 3 and 3, n = 1. A goes onto the
    // heap; 5 is not older than B's store 2, so B goes on too; 2 is older than C's store 3, so B
    // is taken.
    if (!vHeap.empty() && (pcoNext == nullptr || vHeap.front().first < pcoNext->ulLastUse)) {
      std::pop_heap(vHeap.begin(), vHeap.end(), Later);
      CacheObject* pco = vHeap.back().second;
      vHeap.pop_back();
      if (pco->bStringKey)
        dctThe.DetachKeyString(pco->szKey);
      else
        dctThe.DetachKeyNum(static_cast<unsigned long>(pco->lKey));
      Unlink(pco);
      vpco.push_back(pco);
      continue;
    }
    PALLADIN_ASSERT(kCacheModule, pcoNext != nullptr);
    // The word can be newer than ulLastUse, which records only the store, as the assert's lower
    // bound allows.
    const uint64_t ulUse = WordsOf(pcoNext)[kWordUse];
    PALLADIN_ASSERT(kCacheModule, ulUse >= pcoNext->ulLastUse && ulUse <= ulUses);
    vHeap.emplace_back(ulUse, pcoNext);
    std::push_heap(vHeap.begin(), vHeap.end(), Later);
    pcoNext = pcoNext->pcoNewer;
  }
  // Released only after all n are out of the index and the list.
  for (CacheObject* pco : vpco) pco->Release();
}

int16_t CreateableCache::Store(CacheObject* pcoOld, uint64_t* pulWordsOld, Createable* pcreateableA,
                               long lKey, const char* szKey) {
  // Pre-incremented, so every store gets a fresh use number and none is 0.
  const uint64_t ulUse = ++ulUses;
  if (pcoOld != nullptr) {
    // The cache is brought up to date before the old object is released:
    // its destructor may use the cache.
    pcreateableA->AddRef();
    Createable* pcrOld = pcoOld->pcreateable;
    pcoOld->pcreateable = pcreateableA;
    pcoOld->ulLastUse = ulUse;
    pulWordsOld[kWordUse] = ulUse;
    // The entry the lookup found; its new value goes into the index too.
    CPDictionaryAssociation* pda = dctThe._get_pdaLast();
    // _get_pdaLast is the association the lookup just before this call found; a dictionary call in
    // between would change it.
    PALLADIN_ASSERT(kCacheModule, pda != nullptr && pda->GetValue() == pcrOld);
    pda->SetValue(pcreateableA);
    Unlink(pcoOld);
    LinkNewest(pcoOld);
    if (pcrOld != nullptr) pcrOld->Release();
    return 1;
  }
  // AddRef gives the cache its reference on the entry, the one Drop, Clear and
  // RemoveLRUCacheObject release.
  CacheObject* pco = new CacheObject(pcreateableA, ulUse);
  PALLADIN_FAIL_IF_NIL_TEXT(kCacheModule, pco, "pco");
  pco->AddRef();
  uint64_t* pulWords = nullptr;
  if (szKey != nullptr) {
    dctThe.AddKeyString(szKey, pcreateableA);
    pulWords = dctThe.LookupTextWords(szKey).pulWords;
    // The entry's key is the dictionary's own copy of the text, which
    // lives as long as the key is in the dictionary.
    CPDictionaryAssociation* pda = dctThe._get_pdaLast();
    PALLADIN_ASSERT(kCacheModule, pda != nullptr && pda->GetValue() == pcreateableA);
    // The entry borrows the dictionary's own copy of the key text, so the caller's szKey may go
    // away after the call.
    pco->szKey = pda->_get_szKey();
    pco->bStringKey = 1;
  } else {
    pco->lKey = lKey;
    dctThe.AddKeyNum(static_cast<unsigned long>(lKey), pcreateableA);
    pulWords = dctThe.LookupNumWords(static_cast<unsigned long>(lKey)).pulWords;
  }
  // A fresh key's entry word must still be 0; a nonzero word would mean an entry the lookup
  // missed.
  PALLADIN_ASSERT(kCacheModule, pulWords != nullptr && pulWords[kWordEntry] == 0);
  // The entry's address goes into its key's word, where EntryOf finds it again.
  pulWords[kWordEntry] = reinterpret_cast<uintptr_t>(pco);
  pulWords[kWordUse] = ulUse;
  LinkNewest(pco);
  return 1;
}

int16_t CreateableCache::Add(long lKey, Createable* pcreateableA) {
  PALLADIN_ASSERT_TEXT(kCacheModule, pcreateableA != nullptr, "pcreateableA");
  PALLADIN_ASSERT_TEXT(kCacheModule, pcreateableA->_get_nRefCount() > 0,
                       "pcreateableA->_get_nRefCount() > 0");
  // Held across the trim: the object may be one only the cache holds.
  pcreateableA->AddRef();
  // Trimming comes before the lookup, so the words and the association Store uses are not changed
  // under it.
  Trim();
  uint64_t* pulWords;
  CacheObject* pco = Lookup(lKey, &pulWords);
  Store(pco, pulWords, pcreateableA, lKey, nullptr);
  pcreateableA->Release();
  return 1;
}

int16_t CreateableCache::Add(const char* szKey, Createable* pcreateableA) {
  PALLADIN_ASSERT_TEXT(kCacheModule, pcreateableA != nullptr, "pcreateableA");
  PALLADIN_ASSERT_TEXT(kCacheModule, szKey != nullptr, "szKey");
  PALLADIN_ASSERT_TEXT(kCacheModule, pcreateableA->_get_nRefCount() > 0,
                       "pcreateableA->_get_nRefCount() > 0");
  // An empty key is never cached: the call returns 0 and changes nothing.
  if (szKey[0] == '\0') return 0;
  pcreateableA->AddRef();
  Trim();
  uint64_t* pulWords;
  CacheObject* pco = Lookup(szKey, &pulWords);
  Store(pco, pulWords, pcreateableA, 0, szKey);
  pcreateableA->Release();
  return 1;
}

Createable* CreateableCache::Find(long lKey) {
  const CPDictionary::FoundWords fw = dctThe.LookupNumWords(static_cast<unsigned long>(lKey));
  // Hit gets both the found value and the key's words.
  return Hit(fw.pvValue, fw.pulWords);
}

Createable* CreateableCache::Find(const char* szKey) {
  PALLADIN_ASSERT_TEXT(kCacheModule, szKey != nullptr, "szKey");
  const CPDictionary::FoundWords fw = dctThe.LookupTextWords(szKey);
  return Hit(fw.pvValue, fw.pulWords);
}

Createable* CreateableCache::Intern(long lKey, PFNCXNUM pfnMaker) {
  PALLADIN_ASSERT_TEXT(kCacheModule, pfnMaker != nullptr, "fnCxFunc");
  Createable* pcr = Find(lKey);
  if (pcr != nullptr) return pcr;
  pcr = pfnMaker(lKey);
  if (pcr == nullptr) return nullptr;
  Add(lKey, pcr);
  // From here the object lives on the cache's reference alone.
  pcr->Release();  // the maker's reference; the cache holds its own
  return pcr;
}

Createable* CreateableCache::Intern(const char* szKey, PFNCXSTR pfnMaker) {
  PALLADIN_ASSERT_TEXT(kCacheModule, pfnMaker != nullptr, "fnCxFunc");
  PALLADIN_ASSERT_TEXT(kCacheModule, szKey != nullptr, "szKey");
  Createable* pcr = Find(szKey);
  if (pcr != nullptr) return pcr;
  pcr = pfnMaker(szKey);
  if (pcr == nullptr) return nullptr;
  Add(szKey, pcr);
  pcr->Release();
  return pcr;
}

int16_t CreateableCache::Remove(long lKey) {
  uint64_t* pulWords;
  CacheObject* pco = Lookup(lKey, &pulWords);
  // An absent key returns 0 and leaves the cache unchanged.
  if (pco == nullptr) return 0;
  Drop(pco);
  return 1;
}

int16_t CreateableCache::Remove(const char* szKey) {
  PALLADIN_ASSERT_TEXT(kCacheModule, szKey != nullptr, "szKey");
  uint64_t* pulWords;
  CacheObject* pco = Lookup(szKey, &pulWords);
  if (pco == nullptr) return 0;
  Drop(pco);
  return 1;
}

void CreateableCache::Clear() {
  // Empty first, release afterwards (see RemoveLRUCacheObject).
  CacheObject* pco = pcoOldest;
  pcoOldest = pcoNewest = nullptr;
  // The index and both list ends are cleared before the first release, so a destructor that uses
  // the cache finds it already empty.
  dctThe.DetachAll();
  while (pco != nullptr) {
    CacheObject* pcoNext = pco->pcoNewer;
    pco->pcoOlder = pco->pcoNewer = nullptr;
    pco->Release();
    pco = pcoNext;
  }
}

void CreateableCache::ForEach(PFNITERATE pfn, void* pvData) {
  if (pfn == nullptr) return;
  // The dictionary's values are the cached objects.
  dctThe.ForEach(pfn, pvData);
}

uint64_t CreateableCache::_get_ulLastUse(long lKey) {
  uint64_t* pulWords;
  Lookup(lKey, &pulWords);
  // An absent key gives 0, never a real use number since ulUses starts above 0.
  return pulWords != nullptr ? pulWords[kWordUse] : 0;
}

uint64_t CreateableCache::_get_ulLastUse(const char* szKey) {
  if (szKey == nullptr) return 0;
  uint64_t* pulWords;
  Lookup(szKey, &pulWords);
  return pulWords != nullptr ? pulWords[kWordUse] : 0;
}

void CreateableCache::Hit() {
  // Count updates both counters, adding to nHits only on a hit.
  Count(&nRequests, &nHits, true);
  if (bLogStatistics) LogStatistics("Cache Hit.");
}

void CreateableCache::Miss() {
  Count(&nRequests, &nHits, false);
  if (bLogStatistics) LogStatistics("Cache Miss.");
}

__attribute__((noinline, cold)) void CreateableCache::LogStatistics(const char* szWhat) {
  char sz[160];
  // The line is cut at 160 bytes, with the module's comment stream as its only output.
  snprintf(sz, sizeof(sz), "%s  nRequests: %ld, nHits: %ld, CacheSize: %ld", szWhat,
           static_cast<long>(nRequests), static_cast<long>(nHits),
           static_cast<long>(dctThe.Length()));
  _get_gexeptnsThe()->Comment(kCacheModule, __LINE__, sz);
}

}  // namespace palladin

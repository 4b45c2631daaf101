// CacheObject and CreateableCache.

#include <palladin/baseobj/cxcache.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <vector>

#include <palladin/cpcoll/nodepool.h>
#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "baseobj/cxcache";

// The coarse monotonic clock in milliseconds: read without a system call,
// it ticks at least every few milliseconds, which is what the use order
// needs.
inline uint64_t CoarseMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Counts one request (and one hit when bHit); when both counts pass 1000
// they are rescaled keeping their ratio. Inlined into the finding paths.
inline void Count(uint32_t* pnRequests, uint32_t* pnHits, bool bHit) {
  ++*pnRequests;
  if (bHit) ++*pnHits;
  if (__builtin_expect(*pnRequests > 1000 && *pnHits > 1000, 0)) {
    double r = static_cast<double>(*pnHits) / static_cast<double>(*pnRequests);
    *pnHits = 1;
    *pnRequests = static_cast<uint32_t>(1.0 / r);
  }
}
}  // namespace

int16_t CreateableCache::bLogStatistics = 0;

// ---------------------------------------------------------------------------
// CacheObject

static_assert(sizeof(CacheObject) <= 72, "a cache entry fits the pool's 72-byte blocks");

void* CacheObject::operator new(size_t nSize) {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf))
    return cpcoll_pool::Allocate(cpcoll_pool::kPoolLeaf);
  return Createable::operator new(nSize);
}

void CacheObject::operator delete(void* p, size_t nSize) noexcept {
  if (nSize <= cpcoll_pool::BlockSize(cpcoll_pool::kPoolLeaf))
    cpcoll_pool::Free(p, cpcoll_pool::kPoolLeaf);
  else
    Createable::operator delete(p);
}

CacheObject::CacheObject(Createable* pcr, uint64_t ulNow)
    : bUsed(0),
      bStringKey(0),
      pcreateable(pcr),
      ulLastUse(ulNow),
      pcoOlder(nullptr),
      pcoNewer(nullptr),
      lKey(0) {
  pcreateable->AddRef();
}

CacheObject::~CacheObject() {
  if (bStringKey) free(szKey);
  if (pcreateable != nullptr) pcreateable->Release();
}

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
      pfnClock(nullptr) {}

CreateableCache::~CreateableCache() {
  Clear();
}

uint64_t CreateableCache::SystemClock() {
  return CoarseMilliseconds();
}

void CreateableCache::_set_pfnClock(PFNCACHECLOCK pfn) {
  // The system clock is kept as null so that Now reads it inline.
  pfnClock = pfn != &CreateableCache::SystemClock ? pfn : nullptr;
}

inline uint64_t CreateableCache::Now() const {
  return pfnClock != nullptr ? pfnClock() : CoarseMilliseconds();
}

void CreateableCache::LinkNewest(CacheObject* pco) {
  pco->bUsed = 0;
  pco->pcoNewer = nullptr;
  pco->pcoOlder = pcoNewest;
  if (pcoNewest != nullptr)
    pcoNewest->pcoNewer = pco;
  else
    pcoOldest = pco;
  pcoNewest = pco;
}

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

inline CacheObject* CreateableCache::Lookup(long lKey) const {
  return static_cast<CacheObject*>(
      const_cast<CPDictionary&>(dctThe).FindKeyNum(static_cast<unsigned long>(lKey)));
}

inline CacheObject* CreateableCache::Lookup(const char* szKey) const {
  return static_cast<CacheObject*>(const_cast<CPDictionary&>(dctThe).FindKeyString(szKey));
}

void CreateableCache::Drop(CacheObject* pco) {
  if (pco->bStringKey)
    dctThe.DetachKeyString(pco->szKey);
  else
    dctThe.DetachKeyNum(static_cast<unsigned long>(pco->lKey));
  Unlink(pco);
  pco->Release();
}

void CreateableCache::Trim() {
  if (dctThe.Length() < nMaxElements) return;
  if (eMode != cacheLRU)
    Clear();
  else
    RemoveLRUCacheObject();
}

void CreateableCache::RemoveLRUCacheObject() {
  uint32_t n = dctThe.Length() / 3;
  // Taken out of the cache first, released afterwards: a released object's
  // destructor may use the cache.
  std::vector<CacheObject*> vpco;
  vpco.reserve(n);
  std::vector<CacheObject*> vpcoSpared;
  while (vpco.size() < n && pcoOldest != nullptr) {
    CacheObject* pco = pcoOldest;
    Unlink(pco);
    if (pco->bUsed) {
      // Used since it was stored: a second chance.
      pco->bUsed = 0;
      vpcoSpared.push_back(pco);
      if (pcoOldest == nullptr) {
        // Every entry was used: the spared ones return, least recently
        // used first, and the eviction goes on among them.
        std::stable_sort(
            vpcoSpared.begin(), vpcoSpared.end(),
            [](const CacheObject* a, const CacheObject* b) { return a->ulLastUse < b->ulLastUse; });
        for (CacheObject* pcoBack : vpcoSpared) LinkNewest(pcoBack);
        vpcoSpared.clear();
      }
      continue;
    }
    if (pco->bStringKey)
      dctThe.DetachKeyString(pco->szKey);
    else
      dctThe.DetachKeyNum(static_cast<unsigned long>(pco->lKey));
    vpco.push_back(pco);
  }
  // The spared entries go to the recent end by the time of their last use.
  std::stable_sort(
      vpcoSpared.begin(), vpcoSpared.end(),
      [](const CacheObject* a, const CacheObject* b) { return a->ulLastUse < b->ulLastUse; });
  for (CacheObject* pco : vpcoSpared) LinkNewest(pco);
  for (CacheObject* pco : vpco) pco->Release();
}

int16_t CreateableCache::Store(CacheObject* pcoOld, Createable* pcreateableA, long lKey,
                               const char* szKey) {
  uint64_t ulNow = Now();
  if (pcoOld != nullptr) {
    pcoOld->Store(pcreateableA);
    pcoOld->Touch(ulNow);
    Unlink(pcoOld);
    LinkNewest(pcoOld);
    return 1;
  }
  CacheObject* pco = new CacheObject(pcreateableA, ulNow);
  PALLADIN_FAIL_IF_NIL_TEXT(kModule, pco, "pco");
  pco->AddRef();
  if (szKey != nullptr) {
    pco->szKey = strdup(szKey);
    PALLADIN_FAIL_IF_NIL_TEXT(kModule, pco->szKey, "szKey");
    pco->bStringKey = 1;
    dctThe.AddKeyString(pco->szKey, pco);
  } else {
    pco->lKey = lKey;
    dctThe.AddKeyNum(static_cast<unsigned long>(lKey), pco);
  }
  LinkNewest(pco);
  return 1;
}

int16_t CreateableCache::Add(long lKey, Createable* pcreateableA) {
  PALLADIN_ASSERT_TEXT(kModule, pcreateableA != nullptr, "pcreateableA");
  PALLADIN_ASSERT_TEXT(kModule, pcreateableA->_get_nRefCount() > 0,
                       "pcreateableA->_get_nRefCount() > 0");
  // Held across the trim: the object may be one only the cache holds.
  pcreateableA->AddRef();
  Trim();
  Store(Lookup(lKey), pcreateableA, lKey, nullptr);
  pcreateableA->Release();
  return 1;
}

int16_t CreateableCache::Add(const char* szKey, Createable* pcreateableA) {
  PALLADIN_ASSERT_TEXT(kModule, pcreateableA != nullptr, "pcreateableA");
  PALLADIN_ASSERT_TEXT(kModule, szKey != nullptr, "szKey");
  PALLADIN_ASSERT_TEXT(kModule, pcreateableA->_get_nRefCount() > 0,
                       "pcreateableA->_get_nRefCount() > 0");
  if (szKey[0] == '\0') return 0;
  pcreateableA->AddRef();
  Trim();
  Store(Lookup(szKey), pcreateableA, 0, szKey);
  pcreateableA->Release();
  return 1;
}

// A hit writes only its own entry: the time and the mark.
inline Createable* CreateableCache::Hit(CacheObject* pco) {
  if (pco == nullptr) {
    Miss();
    return nullptr;
  }
  Count(&nRequests, &nHits, true);
  if (__builtin_expect(bLogStatistics != 0, 0)) LogStatistics("Cache Hit.");
  pco->ulLastUse = Now();
  pco->bUsed = 1;
  return pco->pcreateable;
}

Createable* CreateableCache::Find(long lKey) {
  return Hit(Lookup(lKey));
}

Createable* CreateableCache::Find(const char* szKey) {
  PALLADIN_ASSERT_TEXT(kModule, szKey != nullptr, "szKey");
  return Hit(Lookup(szKey));
}

Createable* CreateableCache::Intern(long lKey, PFNCXNUM pfnMaker) {
  PALLADIN_ASSERT_TEXT(kModule, pfnMaker != nullptr, "fnCxFunc");
  Createable* pcr = Find(lKey);
  if (pcr != nullptr) return pcr;
  pcr = pfnMaker(lKey);
  if (pcr == nullptr) return nullptr;
  Add(lKey, pcr);
  pcr->Release();  // the maker's reference; the cache holds its own
  return pcr;
}

Createable* CreateableCache::Intern(const char* szKey, PFNCXSTR pfnMaker) {
  PALLADIN_ASSERT_TEXT(kModule, pfnMaker != nullptr, "fnCxFunc");
  PALLADIN_ASSERT_TEXT(kModule, szKey != nullptr, "szKey");
  Createable* pcr = Find(szKey);
  if (pcr != nullptr) return pcr;
  pcr = pfnMaker(szKey);
  if (pcr == nullptr) return nullptr;
  Add(szKey, pcr);
  pcr->Release();
  return pcr;
}

int16_t CreateableCache::Remove(long lKey) {
  CacheObject* pco = Lookup(lKey);
  if (pco == nullptr) return 0;
  Drop(pco);
  return 1;
}

int16_t CreateableCache::Remove(const char* szKey) {
  PALLADIN_ASSERT_TEXT(kModule, szKey != nullptr, "szKey");
  CacheObject* pco = Lookup(szKey);
  if (pco == nullptr) return 0;
  Drop(pco);
  return 1;
}

void CreateableCache::Clear() {
  // Empty first, release afterwards (see RemoveLRUCacheObject).
  CacheObject* pco = pcoOldest;
  pcoOldest = pcoNewest = nullptr;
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
  struct Ctx {
    PFNITERATE pfn;
    void* pvData;
  } ctx{pfn, pvData};
  dctThe.ForEach(
      [](void* pv, void* pvCtx) {
        Ctx* p = static_cast<Ctx*>(pvCtx);
        p->pfn(static_cast<CacheObject*>(pv)->Get(), p->pvData);
      },
      &ctx);
}

uint64_t CreateableCache::_get_ulLastUse(long lKey) {
  CacheObject* pco = Lookup(lKey);
  return pco != nullptr ? pco->_get_ulLastUse() : 0;
}

uint64_t CreateableCache::_get_ulLastUse(const char* szKey) {
  CacheObject* pco = szKey != nullptr ? Lookup(szKey) : nullptr;
  return pco != nullptr ? pco->_get_ulLastUse() : 0;
}

void CreateableCache::Hit() {
  Count(&nRequests, &nHits, true);
  if (bLogStatistics) LogStatistics("Cache Hit.");
}

void CreateableCache::Miss() {
  Count(&nRequests, &nHits, false);
  if (bLogStatistics) LogStatistics("Cache Miss.");
}

void CreateableCache::LogStatistics(const char* szWhat) {
  char sz[160];
  snprintf(sz, sizeof(sz), "%s  nRequests: %ld, nHits: %ld, CacheSize: %ld", szWhat,
           static_cast<long>(nRequests), static_cast<long>(nHits),
           static_cast<long>(dctThe.Length()));
  _get_gexeptnsThe()->Comment(kModule, __LINE__, sz);
}

}  // namespace palladin

// CacheObject and CreateableCache.

#include <palladin/baseobj/cxcache.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include <palladin/util/reporter.h>

namespace palladin {

namespace {
const char kModule[] = "baseobj/cxcache";
}  // namespace

int16_t CreateableCache::bLogStatistics = 0;

// ---------------------------------------------------------------------------
// CacheObject

CacheObject::CacheObject(Createable* pcr, uint64_t ulNow)
    : pcreateable(pcr),
      ulLastUse(ulNow),
      ulLinkSeq(0),
      bUsed(0),
      bStringKey(0),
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
      ulLinks(0),
      pfnClock(&CreateableCache::SystemClock) {}

CreateableCache::~CreateableCache() {
  Clear();
}

uint64_t CreateableCache::SystemClock() {
  // The coarse clock is read without a system call and ticks at least every
  // few milliseconds, which is what the use order needs.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void CreateableCache::_set_pfnClock(PFNCACHECLOCK pfn) {
  pfnClock = pfn != nullptr ? pfn : &CreateableCache::SystemClock;
}

void CreateableCache::LinkNewest(CacheObject* pco) {
  pco->ulLinkSeq = ulLinks++;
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

CacheObject* CreateableCache::Lookup(long lKey) const {
  return static_cast<CacheObject*>(
      const_cast<CPDictionary&>(dctThe).FindKeyNum(static_cast<unsigned long>(lKey)));
}

CacheObject* CreateableCache::Lookup(const char* szKey) const {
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
  while (vpco.size() < n && pcoOldest != nullptr) {
    CacheObject* pco = pcoOldest;
    Unlink(pco);
    if (pco->bUsed) {
      // Used since it was moved here: a second chance at the recent end.
      LinkNewest(pco);
      continue;
    }
    if (pco->bStringKey)
      dctThe.DetachKeyString(pco->szKey);
    else
      dctThe.DetachKeyNum(static_cast<unsigned long>(pco->lKey));
    vpco.push_back(pco);
  }
  for (CacheObject* pco : vpco) pco->Release();
}

int16_t CreateableCache::Store(CacheObject* pcoOld, Createable* pcreateableA, long lKey,
                               const char* szKey) {
  uint64_t ulNow = pfnClock();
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

Createable* CreateableCache::Hit(CacheObject* pco) {
  if (pco == nullptr) {
    Miss();
    return nullptr;
  }
  Hit();
  pco->Touch(pfnClock());
  // Entries in the newer half of the use order are only marked; moving
  // them would touch their neighbours on every hit.
  if (ulLinks - pco->ulLinkSeq > dctThe.Length() / 2) {
    Unlink(pco);
    LinkNewest(pco);
  } else {
    pco->bUsed = 1;
  }
  return pco->Get();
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
  ++nRequests;
  ++nHits;
  if (nRequests > 1000 && nHits > 1000) {
    // Rescale keeping the ratio.
    double r = static_cast<double>(nHits) / static_cast<double>(nRequests);
    nHits = 1;
    nRequests = static_cast<uint32_t>(1.0 / r);
  }
  if (bLogStatistics) LogStatistics("Cache Hit.");
}

void CreateableCache::Miss() {
  ++nRequests;
  if (nRequests > 1000 && nHits > 1000) {
    double r = static_cast<double>(nHits) / static_cast<double>(nRequests);
    nHits = 1;
    nRequests = static_cast<uint32_t>(1.0 / r);
  }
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

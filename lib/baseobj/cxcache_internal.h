// Internal to the library (never installed): the inline hit path of
// CreateableCache, shared by the cache's own finds and the resource
// containers' read-only hits (baseobj/container.cpp), so that a hit is one
// inline lookup in the cache's dictionary with no call in between.
//
// Threading: as CreateableCache (none).
#pragma once

#include <stdint.h>

#include <palladin/baseobj/cxcache.h>
#include <palladin/util/reporter.h>
// The dictionary's inline finds with user words.
#include <palladin/cpcoll/cpdict_internal.h>

namespace palladin {
namespace cxcache_detail {

constexpr char kCacheModule[] = "baseobj/cxcache";

// Counts one request (and one hit when bHit); when both counts pass 1000
// they are rescaled keeping their ratio.
inline void Count(uint32_t* pnRequests, uint32_t* pnHits, bool bHit) {
  ++*pnRequests;
  if (bHit) ++*pnHits;
  if (__builtin_expect(*pnRequests > 1000 && *pnHits > 1000, 0)) {
    double r = static_cast<double>(*pnHits) / static_cast<double>(*pnRequests);
    *pnHits = 1;
    *pnRequests = static_cast<uint32_t>(1.0 / r);
  }
}

}  // namespace cxcache_detail

inline CacheObject* CreateableCache::EntryOf(const uint64_t* pulWords) {
  return pulWords != nullptr
             ? reinterpret_cast<CacheObject*>(static_cast<uintptr_t>(pulWords[kWordEntry]))
             : nullptr;
}

// A hit reads the object from the index record the find reached and writes
// the last use into the key's words: the entry itself is not loaded.
inline Createable* CreateableCache::Hit(void* pvObject, uint64_t* pulWords) {
  if (pulWords == nullptr) {
    Miss();
    return nullptr;
  }
  cxcache_detail::Count(&nRequests, &nHits, true);
  if (__builtin_expect(bLogStatistics != 0, 0)) LogStatistics("Cache Hit.");
  pulWords[kWordUse] = ++ulUses;
  return static_cast<Createable*>(pvObject);
}

inline Createable* CreateableCache::FindEntry(const char* szKey, const void** ppvEntry) {
  PALLADIN_ASSERT_TEXT(cxcache_detail::kCacheModule, szKey != nullptr, "szKey");
  const CPDictionary::FoundWords fw = dctThe.LookupTextWords(szKey);
  *ppvEntry = EntryOf(fw.pulWords);
  return Hit(fw.pvValue, fw.pulWords);
}

}  // namespace palladin

// CreateableCache: a bounded cache of counted Createable objects on a
// CPDictionary, keyed by number or text, with hit and miss statistics and
// one of two policies when it is full: evict the least recently used third
// (cacheLRU) or empty the whole cache (cacheFlush). CacheObject is one
// entry.
//
// References: the cache holds one reference per cached object. Find and
// Intern both return a borrowed pointer (no reference is taken for the
// caller): it stays valid until the entry is replaced, removed or evicted
// (any later Add may evict) unless the caller takes its own reference.
// Objects handed to Add must be counted (count >= 1); Intern's maker
// returns a new object holding one reference for its caller, which Intern
// hands over to the cache.
//
// Time: each entry remembers its last use (store or hit) as a 64-bit
// millisecond reading of a monotonic clock; the clock can be replaced per
// cache (for tests).
//
// Eviction order: the entries sit on a list in the order they were last
// stored. A hit touches nothing but its own entry: it records the time and
// marks the entry as used. Eviction takes entries from the old end of the
// list; a marked entry met there is not evicted but gets a second chance:
// its mark is cleared and, once the eviction is done, the entries given a
// second chance go back to the recent end in the order of their last use
// (oldest first). So entries not used since they were stored go first,
// oldest first, then the used ones by the time of their last use. The
// cache never scans: evicting n entries costs O(n) plus the second chances
// earlier hits paid for (each hit pays for at most one, sorted by time),
// O(log n) per operation at most.
//
// Threading: none; a cache and the objects it holds are used from one
// thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>

namespace palladin {

// A clock answering milliseconds, never going backwards.
typedef uint64_t (*PFNCACHECLOCK)();

class PALLADIN_API CacheObject : public Createable {
 public:
  // Holds pcr (one reference; REQUIRES: pcr counted), last use = ulNow.
  CacheObject(Createable* pcr, uint64_t ulNow);
  // Releases the object.
  ~CacheObject() override;
  CacheObject(const CacheObject&) = delete;
  CacheObject& operator=(const CacheObject&) = delete;

  // Replaces the object: the new reference is taken before the old one is
  // released, so storing the same object again is safe.
  void Store(Createable* pcr);
  // Borrowed.
  Createable* Get() const { return pcreateable; }
  void Touch(uint64_t ulNow) { ulLastUse = ulNow; }
  uint64_t _get_ulLastUse() const { return ulLastUse; }

  // Entries come from a block pool (cpcoll/nodepool.h), so that the
  // entries of a cache lie close together.
  static void* operator new(size_t nSize);
  static void operator delete(void* p, size_t nSize) noexcept;

 private:
  friend class CreateableCache;
  // 56 bytes with the counted header (the flags share its last word).
  // What a hit reads and writes comes first, on one cache line.
  uint8_t bUsed;            // 1 when hit since it was stored (or last spared)
  uint8_t bStringKey;       // 1 when the key is szKey
  Createable* pcreateable;  // one reference
  uint64_t ulLastUse;       // milliseconds of the last store or hit
  CacheObject* pcoOlder;    // use order: toward the least recently used
  CacheObject* pcoNewer;    // use order: toward the most recently used
  union {
    char* szKey;  // string keys: a copy of the text (malloc)
    long lKey;    // numeric keys
  };
};

class PALLADIN_API CreateableCache : public Createable {
 public:
  enum CacheMode : int32_t {
    cacheLRU = 0,    // evict the least recently used third when full
    cacheFlush = 1,  // (any non-zero value) empty the cache when full
  };
  // Makers for Intern: a new object for the key holding one reference for
  // the caller, or null.
  typedef Createable* (*PFNCXNUM)(long lKey);
  typedef Createable* (*PFNCXSTR)(const char* szKey);

  explicit CreateableCache(unsigned long ulMaxElements = 10, CacheMode eMode = cacheFlush);
  // Clear.
  ~CreateableCache() override;
  CreateableCache(const CreateableCache&) = delete;
  CreateableCache& operator=(const CreateableCache&) = delete;

  // Trims (see Trim), then stores the object under the key: an existing
  // entry's object is replaced, otherwise a new entry is made; the entry's
  // last use becomes now. Returns 1; 0 (nothing stored) for an empty key
  // text, which the dictionary could never find again. REQUIRES:
  // pcreateableA (counted), szKey.
  int16_t Add(long lKey, Createable* pcreateableA);
  int16_t Add(const char* szKey, Createable* pcreateableA);
  // On a hit: counts it, last use = now, returns the object (borrowed). On
  // a miss: counts it, returns null. REQUIRES: szKey.
  Createable* Find(long lKey);
  Createable* Find(const char* szKey);
  // Find; on a miss calls the maker with the key and, when it gives an
  // object, caches it (taking over the maker's reference). Returns the
  // object (borrowed) or null. REQUIRES: pfnMaker ("fnCxFunc"), szKey.
  Createable* Intern(long lKey, PFNCXNUM pfnMaker);
  Createable* Intern(const char* szKey, PFNCXSTR pfnMaker);
  // Removes the key's entry, releasing its object. 1 when there was one,
  // 0 when the key was not cached. REQUIRES: szKey.
  int16_t Remove(long lKey);
  int16_t Remove(const char* szKey);
  // Removes every entry.
  void Clear();

  uint32_t Length() const { return dctThe.Length(); }
  // Calls pfn (cached object, pvData) for every entry in dictionary order.
  // pfn must not change the cache (the walk aborts with ulPalladinAbort).
  void ForEach(PFNITERATE pfn, void* pvData);

  uint32_t _get_nMaxElements() const { return nMaxElements; }
  void _set_nMaxElements(uint32_t n) { nMaxElements = n; }
  CacheMode _get_eMode() const { return eMode; }
  uint32_t _get_nRequests() const { return nRequests; }
  uint32_t _get_nHits() const { return nHits; }
  // Last use of the key's entry; 0 when the key is not cached.
  uint64_t _get_ulLastUse(long lKey);
  uint64_t _get_ulLastUse(const char* szKey);
  static void _set_bLogStatistics(int16_t b) { bLogStatistics = b; }
  static int16_t _get_bLogStatistics() { return bLogStatistics; }
  // Replaces the clock of this cache (null: the monotonic system clock).
  void _set_pfnClock(PFNCACHECLOCK pfn);
  // The monotonic system clock in milliseconds (a coarse clock: it ticks
  // every few milliseconds).
  static uint64_t SystemClock();

 protected:
  // When the cache holds nMaxElements entries or more: Clear in cacheFlush
  // mode, RemoveLRUCacheObject in cacheLRU mode.
  void Trim();
  // Evicts entries / 3 entries from the old end of the use order (none
  // with fewer than three entries, so a cache of bound 2 or less grows past
  // it by one).
  void RemoveLRUCacheObject();
  void Hit();
  void Miss();

 private:
  CacheObject* Lookup(long lKey) const;
  CacheObject* Lookup(const char* szKey) const;
  Createable* Hit(CacheObject* pco);
  uint64_t Now() const;
  int16_t Store(CacheObject* pcoOld, Createable* pcreateableA, long lKey, const char* szKey);
  // Takes the entry out of the dictionary and the use order, then releases
  // it.
  void Drop(CacheObject* pco);
  void LinkNewest(CacheObject* pco);
  void Unlink(CacheObject* pco);
  void LogStatistics(const char* szWhat);

  CPDictionary dctThe;     // key -> CacheObject (one reference each)
  uint32_t nMaxElements;   // bound
  CacheMode eMode;         // policy when full
  uint32_t nRequests;      // statistics: finds
  uint32_t nHits;          // statistics: finds that hit
  CacheObject* pcoOldest;  // use order, least recent first
  CacheObject* pcoNewest;  // use order, most recent
  PFNCACHECLOCK pfnClock;  // milliseconds; null for SystemClock
  static int16_t bLogStatistics;
};

}  // namespace palladin

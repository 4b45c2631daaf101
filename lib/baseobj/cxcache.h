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
// Last use: each cache counts its uses (every store and every hit) with a
// 64-bit sequence that only grows; an entry's last use is the number of its
// latest store or hit. Last uses of the entries of one cache compare like
// the times of those uses, with no ties; they are not times, and those of
// different caches are unrelated. The only reader is the eviction order,
// which needs nothing but that comparison, so no clock is read.
//
// Where a hit reads and writes: the dictionary maps each key to the cached
// object itself, and keeps two user words per key in its lookup index
// (CPDictionary::_set_bUserWords): the key's CacheObject and its last use.
// A hit takes the object from the index record the find has just reached
// and writes the last use into the key's words; it never loads the
// CacheObject (at thousands of entries that load was a cache miss of its
// own).
//
// Eviction order: the entries removed are those with the oldest last use.
// The entries (CacheObject) sit on a list in the order of their latest
// store, and each keeps the use number of that store; a hit since then
// shows as a larger last use in the index only. Since a last use is never
// older than the store, an eviction walks the list from its old end,
// keeping the entries it passes in a heap by their last use (one index
// lookup each), and takes the heap's oldest whenever no entry further
// along can be older: its last use is older than the next entry's store.
// So evicting n entries looks at those n plus the entries stored before
// them that were hit since; the cache never scans to evict, and hits pay
// nothing for it.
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

class PALLADIN_API CacheObject : public Createable {
 public:
  // Holds pcr (one reference; REQUIRES: pcr counted), last use = ulUse.
  CacheObject(Createable* pcr, uint64_t ulUse);
  // Releases the object. (The key text belongs to the cache's dictionary:
  // an entry leaves the dictionary before it is released, and its key is
  // not read afterwards.)
  ~CacheObject() override;
  CacheObject(const CacheObject&) = delete;
  CacheObject& operator=(const CacheObject&) = delete;

  // Replaces the object: the new reference is taken before the old one is
  // released, so storing the same object again is safe.
  void Store(Createable* pcr);
  // Borrowed.
  Createable* Get() const { return pcreateable; }
  void Touch(uint64_t ulUse) { ulLastUse = ulUse; }
  // The last use recorded in this object. Inside a cache: the entry's
  // latest store; later hits are recorded in the cache's index only, so
  // ask the cache (CreateableCache::_get_ulLastUse) for the latest.
  uint64_t _get_ulLastUse() const { return ulLastUse; }

  // Entries come from a block pool (cpcoll/nodepool.h), so that the
  // entries of a cache lie close together.
  static void* operator new(size_t nSize);
  static void operator delete(void* p, size_t nSize) noexcept;

 private:
  friend class CreateableCache;
  // 56 bytes with the counted header (the flag shares its last word).
  uint8_t bStringKey;       // 1 when the key is szKey
  Createable* pcreateable;  // one reference
  uint64_t ulLastUse;       // use number of the latest store
  CacheObject* pcoOlder;    // store order: toward the earliest stored
  CacheObject* pcoNewer;    // store order: toward the latest stored
  union {
    const char* szKey;  // string keys: the key text held by the cache's dictionary entry
    long lKey;          // numeric keys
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
  // entry's object is replaced, otherwise a new entry is made; this store
  // is the entry's last use. Returns 1; 0 (nothing stored) for an empty key
  // text, which the dictionary could never find again. REQUIRES:
  // pcreateableA (counted), szKey.
  int16_t Add(long lKey, Createable* pcreateableA);
  int16_t Add(const char* szKey, Createable* pcreateableA);
  // On a hit: counts it, makes it the entry's last use, returns the object
  // (borrowed). On a miss: counts it, returns null. REQUIRES: szKey.
  Createable* Find(long lKey);
  Createable* Find(const char* szKey);
  // Find, inline for the library's own hits (cxcache_internal.h): on a hit
  // *ppvEntry receives the entry's identity (its CacheObject, valid while
  // the key stays cached), null on a miss.
  PALLADIN_LOCAL Createable* FindEntry(const char* szKey, const void** ppvEntry);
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
  // The last use of the key's entry (see the top of this file): at least
  // 1, larger than that of every entry used before it; 0 when the key is
  // not cached.
  uint64_t _get_ulLastUse(long lKey);
  uint64_t _get_ulLastUse(const char* szKey);
  // The last use handed out so far (0 before the first store).
  uint64_t _get_ulUses() const { return ulUses; }
  static void _set_bLogStatistics(int16_t b) { bLogStatistics = b; }
  static int16_t _get_bLogStatistics() { return bLogStatistics; }

 protected:
  // When the cache holds nMaxElements entries or more: Clear in cacheFlush
  // mode, RemoveLRUCacheObject in cacheLRU mode.
  void Trim();
  // Evicts the entries / 3 entries with the oldest last use (none with
  // fewer than three entries, so a cache of bound 2 or less grows past it
  // by one).
  void RemoveLRUCacheObject();
  void Hit();
  void Miss();

 private:
  // The user words of a key in dctThe.
  enum : uint32_t {
    kWordEntry = 0,  // the key's CacheObject
    kWordUse = 1,    // the key's last use
  };
  PALLADIN_LOCAL static CacheObject* EntryOf(const uint64_t* pulWords);
  // The key's entry, or null; *ppulWords receives its words (null when
  // absent). The words stay valid until the dictionary changes.
  CacheObject* Lookup(long lKey, uint64_t** ppulWords);
  CacheObject* Lookup(const char* szKey, uint64_t** ppulWords);
  // The words of a cached entry. REQUIRES: pco is in the cache.
  uint64_t* WordsOf(CacheObject* pco);
  PALLADIN_LOCAL Createable* Hit(void* pvObject, uint64_t* pulWords);
  int16_t Store(CacheObject* pcoOld, uint64_t* pulWordsOld, Createable* pcreateableA, long lKey,
                const char* szKey);
  // Takes the entry out of the dictionary and the use order, then releases
  // it.
  void Drop(CacheObject* pco);
  void LinkNewest(CacheObject* pco);
  void Unlink(CacheObject* pco);
  void LogStatistics(const char* szWhat);

  // Invariants: every key of dctThe has a CacheObject on the store list and
  // the other way round; the list's ulLastUse values rise from pcoOldest to
  // pcoNewest; a key's value is its entry's object, and its words hold the
  // entry and a last use that is at least the entry's ulLastUse and at most
  // ulUses.
  CPDictionary dctThe;     // key -> cached object; words: CacheObject (one reference), last use
  uint32_t nMaxElements;   // bound
  CacheMode eMode;         // policy when full
  uint32_t nRequests;      // statistics: finds
  uint32_t nHits;          // statistics: finds that hit
  CacheObject* pcoOldest;  // store order, least recent first
  CacheObject* pcoNewest;  // store order, most recent
  uint64_t ulUses;         // the last use handed out
  static int16_t bLogStatistics;
};

}  // namespace palladin

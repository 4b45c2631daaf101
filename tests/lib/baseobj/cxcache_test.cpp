// CreateableCache: both policies, LRU order after hits, the numbering of
// uses, replacement by the same object and by an object whose destructor
// uses the cache, Intern's reference rule, statistics and their rescale,
// and the assertions for absent and uncounted arguments.

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <vector>

#include <palladin/baseobj/cxcache.h>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using CacheTest = palladin_test::InstanceGuardTest;
using CacheDeathTest = CacheTest;

// A counted object; each test holds one reference on each it makes.
struct Obj : Createable {
  explicit Obj(int nIn = 0) : n(nIn) { AddRef(); }
  int n;
};

TEST_F(CacheTest, FlushEmptiesTheFullCache) {
  Obj* a = new Obj(1);
  Obj* b = new Obj(2);
  Obj* c = new Obj(3);
  {
    CreateableCache cache(2, CreateableCache::cacheFlush);
    EXPECT_EQ(cache.Add(1, a), 1);
    EXPECT_EQ(cache.Add(2, b), 1);
    EXPECT_EQ(a->_get_nRefCount(), 2);
    EXPECT_EQ(cache.Add(3, c), 1);
    EXPECT_EQ(cache.Length(), 1u);
    EXPECT_EQ(a->_get_nRefCount(), 1);
    EXPECT_EQ(cache.Find(3), c);
    EXPECT_EQ(cache.Find(1), nullptr);
    CreateableCache defaults;
    EXPECT_EQ(defaults._get_nMaxElements(), 10u);
    EXPECT_EQ(defaults._get_eMode(), CreateableCache::cacheFlush);
  }
  EXPECT_EQ(c->_get_nRefCount(), 1);
  a->Release();
  b->Release();
  c->Release();
}

TEST_F(CacheTest, LeastRecentlyUsedThirdIsEvicted) {
  struct Case {
    const char* szName;
    bool bHitFirst;  // the entry stored first is found again after the third store
    int nEvicted;    // key of the entry the fourth Add evicts
  };
  const Case cases[] = {
      {"oldest store", false, 1},
      {"after a hit", true, 2},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.szName);
    std::vector<Obj*> v;
    for (int i = 0; i < 4; ++i) v.push_back(new Obj(i));
    {
      CreateableCache cache(3, CreateableCache::cacheLRU);
      for (int k = 1; k <= 3; ++k) cache.Add(k, v[k - 1]);
      EXPECT_EQ(cache._get_ulLastUse(1), 1u);
      EXPECT_EQ(cache._get_ulLastUse(3), 3u);
      if (tc.bHitFirst) {
        EXPECT_EQ(cache.Find(1), v[0]);
        EXPECT_EQ(cache._get_ulLastUse(1), 4u);
      }
      cache.Add(4, v[3]);
      EXPECT_EQ(cache.Length(), 3u);
      for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(cache.Find(k) == nullptr, k == tc.nEvicted) << "key " << k;
    }
    for (Obj* p : v) {
      EXPECT_EQ(p->_get_nRefCount(), 1);
      p->Release();
    }
  }
}

// Hits touch only their own entry; evictions still go by the last use:
// the entries removed are those whose latest store or hit is the oldest,
// wherever they were stored.
TEST_F(CacheTest, EvictionFollowsTheLastUse) {
  struct Step {
    char cOp;  // 'a' add, 'f' find
    long lKey;
  };
  struct Case {
    const char* szName;
    unsigned long ulBound;
    std::vector<Step> vSteps;
    std::vector<long> vlEvicted;  // keys gone after the steps
  };
  std::vector<Step> vNine;
  for (long k = 1; k <= 9; ++k) vNine.push_back({'a', k});
  auto Then = [](std::vector<Step> v, std::initializer_list<Step> l) {
    v.insert(v.end(), l);
    return v;
  };
  const Case cases[] = {
      {"all used, newest first",
       3,
       {{'a', 1}, {'a', 2}, {'a', 3}, {'f', 3}, {'f', 2}, {'f', 1}, {'a', 4}},
       {3}},
      {"two used, the unused goes",
       3,
       {{'a', 1}, {'a', 2}, {'a', 3}, {'f', 2}, {'f', 1}, {'a', 4}},
       {3}},
      {"a third of nine", 9, Then(vNine, {{'f', 5}, {'f', 1}, {'f', 3}, {'a', 10}}), {2, 4, 6}},
      {"spared entries keep their use order",
       9,
       Then(vNine, {{'f', 5},
                    {'f', 1},
                    {'f', 3},
                    {'a', 10},  // evicts 2, 4, 6; 5, 1, 3 go back in this order
                    {'a', 11},
                    {'a', 12},
                    {'f', 9},
                    {'a', 13}}),  // evicts 7, 8 and 5 (the least recently used)
       {2, 4, 6, 7, 8, 5}},
      {"a hit older than later stores", 3, {{'a', 1}, {'f', 1}, {'a', 2}, {'a', 3}, {'a', 4}}, {1}},
      {"hits among stores, a third of nine",
       9,
       {{'a', 1},
        {'a', 2},
        {'a', 3},
        {'f', 1},
        {'a', 4},
        {'a', 5},
        {'a', 6},
        {'a', 7},
        {'f', 2},
        {'a', 8},
        {'a', 9},
        {'a', 10}},  // last uses 1:4 2:9 3:3 4:5 5:6 ...: evicts 3, 1, 4
       {3, 1, 4}},
      {"a store under a cached key makes it the newest",
       4,
       {{'a', 1}, {'a', 2}, {'a', 3}, {'a', 1}, {'a', 4}, {'a', 5}},
       {2}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.szName);
    Obj* a = new Obj();
    {
      CreateableCache cache(tc.ulBound, CreateableCache::cacheLRU);
      long lMax = 0;
      uint64_t ulUse = 0;  // each store and hit is the next use
      for (const Step& st : tc.vSteps) {
        if (st.cOp == 'a') {
          cache.Add(st.lKey, a);
        } else {
          ASSERT_EQ(cache.Find(st.lKey), a) << "key " << st.lKey;
        }
        EXPECT_EQ(cache._get_ulLastUse(st.lKey), ++ulUse) << "key " << st.lKey;
        lMax = std::max(lMax, st.lKey);
      }
      for (long k = 1; k <= lMax; ++k) {
        bool bGone = std::find(tc.vlEvicted.begin(), tc.vlEvicted.end(), k) != tc.vlEvicted.end();
        EXPECT_EQ(cache._get_ulLastUse(k) == 0, bGone) << "key " << k;
      }
      EXPECT_EQ(cache.Length(), static_cast<uint32_t>(lMax) - tc.vlEvicted.size());
    }
    EXPECT_EQ(a->_get_nRefCount(), 1);
    a->Release();
  }
}

TEST_F(CacheTest, SmallLruCacheGrowsPastItsBound) {
  Obj* a = new Obj();
  {
    CreateableCache cache(2, CreateableCache::cacheLRU);
    for (long k = 0; k < 3; ++k) cache.Add(k, a);
    // At two entries n = 0: nothing is evicted and the third is stored.
    EXPECT_EQ(cache.Length(), 3u);
    EXPECT_EQ(a->_get_nRefCount(), 4);
    for (long k = 0; k < 3; ++k) EXPECT_EQ(cache.Find(k), a);
  }
  EXPECT_EQ(a->_get_nRefCount(), 1);
  a->Release();
}

// Every store and every hit takes the next number of the cache's use
// sequence; misses, removals and evictions take none. The numbers stay with
// their keys while the cache's dictionary grows and evicts around them, and
// uses made in quick succession (one clock tick) are still told apart.
TEST_F(CacheTest, UsesAreNumberedInOrder) {
  Obj* a = new Obj();
  Obj* b = new Obj();
  {
    CreateableCache cache(400, CreateableCache::cacheLRU);
    EXPECT_EQ(cache._get_ulUses(), 0u);
    std::vector<uint64_t> vulWant(1000, 0);  // key -> expected last use
    uint64_t ulUse = 0;
    for (long k = 0; k < 300; ++k) {
      cache.Add(k, (k & 1) ? a : b);
      vulWant[k] = ++ulUse;
      if (k % 3 == 0 && vulWant[k / 2] != 0) {  // a key not removed
        ASSERT_EQ(cache.Find(k / 2), (k / 2 & 1) ? a : b);
        vulWant[k / 2] = ++ulUse;
      }
      ASSERT_EQ(cache.Find(1000 + k), nullptr);  // a miss: no number
      if (k % 7 == 6) {
        ASSERT_EQ(cache.Remove(k - 1), 1);
        vulWant[k - 1] = 0;
      }
      ASSERT_EQ(cache._get_ulUses(), ulUse);
    }
    for (long k = 0; k < 300; ++k) ASSERT_EQ(cache._get_ulLastUse(k), vulWant[k]) << "key " << k;
    // Strings: the same numbering in one sequence with the numeric keys.
    cache.Add("s1", a);
    cache.Add("s2", b);
    ASSERT_EQ(cache.Find("s1"), a);
    EXPECT_EQ(cache._get_ulLastUse("s2"), ulUse + 2);
    EXPECT_EQ(cache._get_ulLastUse("s1"), ulUse + 3);
    EXPECT_EQ(cache._get_ulLastUse("none"), 0u);
    EXPECT_EQ(cache._get_ulLastUse(static_cast<const char*>(nullptr)), 0u);
  }
  a->Release();
  b->Release();
}

// The object a store replaces may have a destructor that uses the cache
// (here: removes its own key and another one); the cache is consistent
// before that object is released.
struct Reentrant : Createable {
  explicit Reentrant(CreateableCache* pcacheIn) : pcache(pcacheIn) { AddRef(); }
  ~Reentrant() override {
    pcache->Remove(1);
    pcache->Remove(2);
  }
  CreateableCache* pcache;
};

TEST_F(CacheTest, ReplacedObjectMayUseTheCacheWhenItGoes) {
  Obj* b = new Obj(2);
  Obj* c = new Obj(3);
  {
    CreateableCache cache(10, CreateableCache::cacheLRU);
    Reentrant* pr = new Reentrant(&cache);
    cache.Add(1, pr);
    cache.Add(2, c);
    pr->Release();                  // only the cache holds it now
    EXPECT_EQ(cache.Add(1, b), 1);  // releases pr, which removes 1 and 2
    EXPECT_EQ(cache.Length(), 0u);
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_EQ(b->_get_nRefCount(), 1);
    EXPECT_EQ(c->_get_nRefCount(), 1);
    cache.Add(3, b);
    EXPECT_EQ(cache.Find(3), b);
  }
  b->Release();
  c->Release();
}

TEST_F(CacheTest, ReplacingTakesTheNewReferenceFirst) {
  CreateableCache cache(10, CreateableCache::cacheLRU);
  Obj* a = new Obj(1);
  cache.Add("k", a);
  a->Release();  // only the cache holds it now
  Obj* pFound = static_cast<Obj*>(cache.Find("k"));
  ASSERT_EQ(pFound, a);
  // Storing the same object again must not free it on the way.
  EXPECT_EQ(cache.Add("k", pFound), 1);
  EXPECT_EQ(pFound->_get_nRefCount(), 1);
  EXPECT_EQ(static_cast<Obj*>(cache.Find("k"))->n, 1);
  // A different object replaces it; the old one goes.
  Obj* b = new Obj(2);
  cache.Add("k", b);
  EXPECT_EQ(cache.Length(), 1u);
  EXPECT_EQ(b->_get_nRefCount(), 2);
  EXPECT_EQ(cache.Remove("k"), 1);
  EXPECT_EQ(cache.Remove("k"), 0);
  // An empty key text could never be found again: nothing is stored.
  EXPECT_EQ(cache.Add("", b), 0);
  EXPECT_EQ(cache.Length(), 0u);
  EXPECT_EQ(cache.Find(""), nullptr);
  EXPECT_EQ(b->_get_nRefCount(), 1);
  b->Release();

  // A flush triggered by the Add of an object only the cache holds.
  CreateableCache small(1, CreateableCache::cacheFlush);
  Obj* c = new Obj(3);
  small.Add(1, c);
  c->Release();
  EXPECT_EQ(small.Add(2, small.Find(1)), 1);
  EXPECT_EQ(small.Length(), 1u);
  EXPECT_EQ(static_cast<Obj*>(small.Find(2))->n, 3);
}

Createable* MakeObj(long lKey) {
  return new Obj(static_cast<int>(lKey));  // holds one reference for the caller
}
Createable* MakeNothing(const char*) {
  return nullptr;
}

TEST_F(CacheTest, InternReturnsBorrowedObjectsLikeFind) {
  CreateableCache cache;
  Createable* p = cache.Intern(7, MakeObj);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->_get_nRefCount(), 1);  // the cache's reference only
  EXPECT_EQ(cache.Intern(7, MakeObj), p);
  EXPECT_EQ(cache.Find(7), p);
  EXPECT_EQ(cache._get_nRequests(), 3u);
  EXPECT_EQ(cache._get_nHits(), 2u);
  EXPECT_EQ(cache.Intern("none", MakeNothing), nullptr);
  EXPECT_EQ(cache.Length(), 1u);
  EXPECT_EQ(cache._get_nRequests(), 4u);
  EXPECT_EQ(cache._get_nHits(), 2u);
  std::vector<Createable*> v;
  cache.ForEach(
      [](void* pv, void* pvData) {
        static_cast<std::vector<Createable*>*>(pvData)->push_back(static_cast<Createable*>(pv));
      },
      &v);
  EXPECT_EQ(v, (std::vector<Createable*>{p}));
  cache.Clear();
  EXPECT_EQ(cache.Length(), 0u);
}

TEST_F(CacheTest, StatisticsRescaleWhenBothCountsPassOneThousand) {
  Obj* a = new Obj();
  {
    CreateableCache cache;
    cache.Add(1, a);
    for (int i = 0; i < 1000; ++i) cache.Find(1);
    EXPECT_EQ(cache._get_nHits(), 1000u);
    cache.Find(1);  // 1001 hits in a row: r = 1
    EXPECT_EQ(cache._get_nHits(), 1u);
    EXPECT_EQ(cache._get_nRequests(), 1u);

    CreateableCache mixed;
    mixed.Add(1, a);
    for (int i = 0; i < 1000; ++i) {
      mixed.Find(1);
      mixed.Find(2);
    }
    EXPECT_EQ(mixed._get_nRequests(), 2000u);  // hits not past 1000 yet
    mixed.Find(1);                             // 1001 of 2001: r just over 1/2
    EXPECT_EQ(mixed._get_nHits(), 1u);
    EXPECT_EQ(mixed._get_nRequests(), 1u);
  }
  a->Release();
}

TEST_F(CacheDeathTest, AbsentAndUncountedArguments) {
  struct Case {
    const char* szName;
    void (*pfn)();
    const char* szText;
  };
  const Case cases[] = {
      {"absent object", [] { CreateableCache().Add(1, nullptr); }, ": pcreateableA"},
      {"absent key",
       [] {
         Obj* p = new Obj();
         CreateableCache().Add(static_cast<const char*>(nullptr), p);
       },
       ": szKey"},
      {"uncounted object",
       [] {
         Createable local;
         CreateableCache().Add(1, &local);
       },
       ": pcreateableA->_get_nRefCount\\(\\) > 0"},
      {"absent maker",
       [] { CreateableCache().Intern(1, static_cast<CreateableCache::PFNCXNUM>(nullptr)); },
       ": fnCxFunc"},
      {"absent find key", [] { CreateableCache().Find(static_cast<const char*>(nullptr)); },
       ": szKey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EXIT(c.pfn(), ::testing::ExitedWithCode(204),
                std::string("baseobj/cxcache  Line [0-9]+ ") + c.szText);
  }
}

}  // namespace

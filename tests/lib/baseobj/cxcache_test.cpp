// CreateableCache with an injected clock: both policies, LRU order after
// hits, a 64-bit clock past 2^32 ms, replacement by the same object,
// Intern's reference rule, statistics and their rescale, and the
// assertions for absent and uncounted arguments.

#include <gtest/gtest.h>

#include <stdint.h>

#include <algorithm>
#include <vector>

#include <palladin/baseobj/cxcache.h>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

class CacheTest : public palladin_test::InstanceGuardTest {
 protected:
  static uint64_t Clock() { return ulNow; }
  void SetUp() override {
    InstanceGuardTest::SetUp();
    ulNow = 0;
  }
  static inline uint64_t ulNow = 0;
};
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
    bool bHitFirst;  // the entry stored at 10 is found again at 40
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
      cache._set_pfnClock(Clock);
      for (int k = 1; k <= 3; ++k) {
        ulNow = 10u * k;
        cache.Add(k, v[k - 1]);
      }
      EXPECT_EQ(cache._get_ulLastUse(1), 10u);
      if (tc.bHitFirst) {
        ulNow = 40;
        EXPECT_EQ(cache.Find(1), v[0]);
        EXPECT_EQ(cache._get_ulLastUse(1), 40u);
      }
      ulNow = 50;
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
// entries used since they were stored are spared once and return in the
// order of their last use.
TEST_F(CacheTest, EvictionFollowsTheLastUse) {
  struct Step {
    char cOp;  // 'a' add, 'f' find
    long lKey;
    uint64_t ulAt;  // clock reading
  };
  struct Case {
    const char* szName;
    unsigned long ulBound;
    std::vector<Step> vSteps;
    std::vector<long> vlEvicted;  // keys gone after the steps
  };
  std::vector<Step> vNine;
  for (long k = 1; k <= 9; ++k) vNine.push_back({'a', k, static_cast<uint64_t>(k)});
  auto Then = [](std::vector<Step> v, std::initializer_list<Step> l) {
    v.insert(v.end(), l);
    return v;
  };
  const Case cases[] = {
      {"all used, newest first",
       3,
       {{'a', 1, 10},
        {'a', 2, 20},
        {'a', 3, 30},
        {'f', 3, 40},
        {'f', 2, 50},
        {'f', 1, 60},
        {'a', 4, 70}},
       {3}},
      {"two used, the unused goes",
       3,
       {{'a', 1, 10}, {'a', 2, 20}, {'a', 3, 30}, {'f', 2, 40}, {'f', 1, 50}, {'a', 4, 60}},
       {3}},
      {"a third of nine",
       9,
       Then(vNine, {{'f', 5, 20}, {'f', 1, 21}, {'f', 3, 22}, {'a', 10, 30}}),
       {2, 4, 6}},
      {"spared entries keep their use order",
       9,
       Then(vNine, {{'f', 5, 20},
                    {'f', 1, 21},
                    {'f', 3, 22},
                    {'a', 10, 30},  // evicts 2, 4, 6; 5, 1, 3 go back in this order
                    {'a', 11, 31},
                    {'a', 12, 32},
                    {'f', 9, 33},
                    {'a', 13, 34}}),  // evicts 7, 8 and 5 (used at 20)
       {2, 4, 6, 7, 8, 5}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.szName);
    Obj* a = new Obj();
    {
      CreateableCache cache(tc.ulBound, CreateableCache::cacheLRU);
      cache._set_pfnClock(Clock);
      long lMax = 0;
      for (const Step& st : tc.vSteps) {
        ulNow = st.ulAt;
        if (st.cOp == 'a') {
          cache.Add(st.lKey, a);
        } else {
          ASSERT_EQ(cache.Find(st.lKey), a) << "key " << st.lKey;
          EXPECT_EQ(cache._get_ulLastUse(st.lKey), st.ulAt);
        }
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

TEST_F(CacheTest, ClockPastThirtyTwoBits) {
  // A 32-bit millisecond tick wraps after 49.7 days; the entry stored after
  // the wrap must not look like the oldest.
  std::vector<Obj*> v;
  for (int i = 0; i < 4; ++i) v.push_back(new Obj(i));
  {
    CreateableCache cache(3, CreateableCache::cacheLRU);
    cache._set_pfnClock(Clock);
    const uint64_t kWrap = uint64_t{1} << 32;
    ulNow = kWrap - 20;
    cache.Add(1, v[0]);
    ulNow = kWrap - 10;
    cache.Add(2, v[1]);
    ulNow = kWrap + 5;
    cache.Add(3, v[2]);
    EXPECT_EQ(cache._get_ulLastUse(3), kWrap + 5);
    ulNow = kWrap + 6;
    cache.Add(4, v[3]);
    EXPECT_EQ(cache.Find(1), nullptr);
    EXPECT_EQ(cache.Find(3), v[2]);
  }
  for (Obj* p : v) p->Release();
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

/*
 * Checks the reference counting that Createable gives its subclasses. A new object starts with no
 * references, AddRef and Release return the new count, and the Release that reaches zero deletes
 * the object. The death tests run misuse in a child process and expect exit code 204 with an
 * assertion message. The Recycler tests check that Obtain and Recycle reuse sole-held objects,
 * hand shared ones back, and release any surplus once the pool is full. Each fixture is
 * InstanceGuardTest, and the last test checks that this guard fails a test that leaves an object
 * alive.
 */
#include <palladin/util/createable.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using palladin_test::InstanceGuardTest;

// Counts its own destructions.
class Probe : public Createable {
 public:
  // A null pointer means the destruction goes uncounted, as with the stack and copied probes.
  explicit Probe(int* pnDestroyed = nullptr) : pnDestroyed_(pnDestroyed) {}
  ~Probe() override {
    if (pnDestroyed_) ++*pnDestroyed_;
  }

 private:
  int* pnDestroyed_;
};

// A poolable object that records its hooks.
class Pooled : public Createable, public Recyclable {
 public:
  // These counts tell an object reused from the pool, which gets InitializeObject, from a freshly
  // constructed one, which does not.
  void InitializeObject() override { ++nInit; }
  void UnInitializeObject() override { ++nUninit; }
  int nInit = 0;
  int nUninit = 0;
};

using CreateableTest = InstanceGuardTest;
using CreateableDeathTest = InstanceGuardTest;
using RecyclerTest = InstanceGuardTest;

TEST_F(CreateableTest, NewObjectStartsAtZeroAndLastReleaseDeletes) {
  int nDestroyed = 0;
  Probe* p = new Probe(&nDestroyed);
  EXPECT_EQ(p->_get_nRefCount(), 0);
  EXPECT_EQ(p->AddRef(), 1);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(nDestroyed, 1);
}

TEST_F(CreateableTest, SecondReferenceKeepsObjectAlive) {
  int nDestroyed = 0;
  Probe* p = new Probe(&nDestroyed);
  p->AddRef();
  EXPECT_EQ(p->AddRef(), 2);
  EXPECT_EQ(p->Release(), 1);
  EXPECT_EQ(nDestroyed, 0);
  EXPECT_EQ(p->_get_nRefCount(), 1);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(nDestroyed, 1);
}

// ulInstanceCount covers stack and heap objects alike. After pb's last Release only a and pc are
// alive, hence two.
TEST_F(CreateableTest, InstanceCountFollowsLiveObjects) {
  uint32_t ulBefore = Createable::ulInstanceCount;
  {
    Probe a;
    Probe* pb = new Probe();
    Probe* pc = new Probe();
    pb->AddRef();
    pc->AddRef();
    pb->Release();
    EXPECT_EQ(Createable::ulInstanceCount, ulBefore + 2);
    pc->Release();
  }
  EXPECT_EQ(Createable::ulInstanceCount, ulBefore);
}

// The copy constructor does not carry the count over, so the stack copy is destroyed at zero
// without needing a Release.
TEST_F(CreateableTest, CopyStartsWithItsOwnZeroCount) {
  Probe* p = new Probe();
  p->AddRef();
  Probe copy(*p);
  EXPECT_EQ(copy._get_nRefCount(), 0);
  p->Release();
}

// EXPECT_EXIT runs the block in a child process, so the object that is never freed does not reach
// the instance guard.
TEST_F(CreateableDeathTest, ReleaseAtZeroIsReported) {
  EXPECT_EXIT(
      {
        Probe* p = new Probe();
        p->Release();
      },
      ::testing::ExitedWithCode(204),
      "Palladin Exception: Assertion Failed: File:: util/createable  Line [0-9]+ : nRefCount>0");
}

TEST_F(CreateableDeathTest, DestroyingReferencedObjectIsReported) {
  EXPECT_EXIT(
      {
        Probe* p = new Probe();
        p->AddRef();
        delete p;
      },
      ::testing::ExitedWithCode(204), "util/createable  Line [0-9]+ : nRefCount == 0");
}

// If the count were not exactly 65535 here, exit code 1 would make the test fail rather than hit
// some other assertion. The 65536th AddRef is the one that must be refused.
TEST_F(CreateableDeathTest, CountThatWouldWrapIsReported) {
  EXPECT_EXIT(
      {
        Probe* p = new Probe();
        for (int i = 0; i < 65535; ++i) p->AddRef();
        if (p->_get_nRefCount() != 65535) _exit(1);
        p->AddRef();
      },
      ::testing::ExitedWithCode(204), "nRefCount < 0xFFFF");
}

// The Recycler is created with new and freed with delete. A fresh object from an empty pool has
// not had InitializeObject called.
TEST_F(RecyclerTest, ObtainFromEmptyPoolGivesNewObjectWithOneReference) {
  Recycler<Pooled>* prcy = new Recycler<Pooled>();
  Pooled* p = prcy->Obtain();
  EXPECT_EQ(p->_get_nRefCount(), 1);
  EXPECT_EQ(p->nInit, 0);
  p->Release();
  delete prcy;
}

TEST_F(RecyclerTest, RecycledObjectComesBackReinitialised) {
  Recycler<Pooled> rcy;
  Pooled* p = rcy.Obtain();
  // Recycling the only reference calls UnInitializeObject and keeps the object in the free list.
  // The next Obtain returns that same pointer with one reference.
  EXPECT_TRUE(rcy.Recycle(p));
  EXPECT_EQ(p->nUninit, 1);
  EXPECT_EQ(rcy._get_nFreeCount(), 1);
  Pooled* pAgain = rcy.Obtain();
  EXPECT_EQ(pAgain, p);
  EXPECT_EQ(pAgain->nInit, 1);
  EXPECT_EQ(pAgain->_get_nRefCount(), 1);
  pAgain->Release();
}

// The pool holds 255 objects, so the 256th Recycle returns false and releases its object instead.
TEST_F(RecyclerTest, FullPoolReleasesTheObjectInstead) {
  uint32_t ulBefore = Createable::ulInstanceCount;
  {
    Recycler<Pooled> rcy;
    Pooled* rgp[256];
    for (Pooled*& p : rgp) p = rcy.Obtain();
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(rcy.Recycle(rgp[i]));
    // The extra 1 is the Recycler itself, which also counts as a live Createable.
    EXPECT_EQ(Createable::ulInstanceCount, ulBefore + 1 + 256);
    EXPECT_FALSE(rcy.Recycle(rgp[255]));
    EXPECT_EQ(Createable::ulInstanceCount, ulBefore + 1 + 255);
    EXPECT_EQ(rcy._get_nFreeCount(), 255);
  }
  EXPECT_EQ(Createable::ulInstanceCount, ulBefore);  // the pool released the rest
}

// With two holders Recycle drops only the caller's reference and returns false. The object is
// neither reset nor pooled.
TEST_F(RecyclerTest, SharedObjectIsReleasedNotReset) {
  Recycler<Pooled> rcy;
  Pooled* p = rcy.Obtain();
  p->AddRef();  // a second holder
  EXPECT_FALSE(rcy.Recycle(p));
  EXPECT_EQ(p->_get_nRefCount(), 1);  // the other holder's reference remains
  EXPECT_EQ(p->nUninit, 0);           // and its object was not reset
  EXPECT_EQ(rcy._get_nFreeCount(), 0);
  p->Release();
}

// Only construction is checked here. The flag is 0 by default and takes the constructor's argument
// otherwise.
TEST_F(CreateableTest, StaticableCountsConstructionsAndKeepsFlag) {
  int16_t nBefore = Staticable::_get_nStaticCount();
  Staticable a;
  Staticable b(1);
  EXPECT_EQ(Staticable::_get_nStaticCount(), nBefore + 2);
  EXPECT_EQ(a._get_bFlag(), 0);
  EXPECT_EQ(b._get_bFlag(), 1);
}

// The guard every test uses must notice an object left alive.
class GuardProbe : public InstanceGuardTest {
 public:
  void TestBody() override {}
  void Begin() { SetUp(); }
  void End() { TearDown(); }
};

// This pointer lives at namespace scope because the block passed to EXPECT_NONFATAL_FAILURE may
// not refer to local variables. It lets the test free the leaked probe afterwards.
Probe* pLeaked = nullptr;

// End runs the guard's TearDown while the probe is still alive, which produces the expected
// failure. The delete afterwards frees the probe.
TEST(LiveObjectGuard, NoticesAnObjectLeftAlive) {
  EXPECT_NONFATAL_FAILURE(
      {
        GuardProbe guard;
        guard.Begin();
        pLeaked = new Probe();
        guard.End();
      },
      "the test changed the number of live Createable objects");
  delete pLeaked;
  pLeaked = nullptr;
}

}  // namespace

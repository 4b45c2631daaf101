// Collection framework: key modes, vectors, sorting, copying, iteration
// states and the Iterator walks (exercised through CPList).

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include <palladin/cpcoll/cplist.h>
#include <palladin/util/pstring.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CollTest;
using coll_test::Elements;
using coll_test::ThrowsAbort;

namespace {

// A list whose keyed primitives accept the element (the key is ignored), to
// watch the key-mode rules of the typed entry points.
class KeyedProbeList : public CPList {
 public:
  // Each overload ignores its key and appends through Add, so a keyed add succeeds only if the
  // base class's typed entry point forwards it here; its result then reflects only the key-mode
  // check.
  int16_t vadd(void* pv, void*) override { return Add(pv); }
  int16_t vadd(void* pv, CPString*) override { return Add(pv); }
  int16_t vadd(void* pv, const char*) override { return Add(pv); }
  int16_t vadd(void* pv, long) override { return Add(pv); }
  int16_t vadd(void* pv) override { return Add(pv); }
  // Treats the numeric key as a position, so after two adds find(1L) yields the second element.
  void* vfind(long lKey) override { return RetrieveIDX(static_cast<unsigned long>(lKey)); }
  // Any text key answers the first element, so a null from find("x") in a numeric-mode list shows
  // the entry point refused the lookup before reaching this.
  void* vfind(const char*) override { return RetrieveIDX(0); }
  // Removes by position: the element at the index is fetched first and detached only when present,
  // so an out-of-range index returns null and changes nothing.
  void* vremove(long lKey) override {
    void* pv = RetrieveIDX(static_cast<unsigned long>(lKey));
    if (pv != nullptr) Detach(pv);
    return pv;
  }
};

// kPtr adds with a void* key and kNone with no key at all; SCOPED_TRACE prints these as their enum
// numbers.
enum KeyKind { kNone, kNum, kText, kStr, kPtr };

// strKey lives only for this call, which is enough because the probe list's primitives ignore the
// key. The trailing -1 is reached only for a value outside the enum.
int16_t AddKind(CPCollection& cl, void* pv, KeyKind k) {
  CPString strKey("k");
  switch (k) {
    case kNone:
      return cl.add(pv);
    case kNum:
      return cl.add(pv, 5L);
    case kText:
      return cl.add(pv, "k");
    case kStr:
      return cl.add(pv, &strKey);
    case kPtr:
      return cl.add(pv, static_cast<void*>(&strKey));
  }
  return -1;
}

using CollectionTest = CollTest;

// Each row adds with one key kind, checks the mode it fixes, then tries a second kind; e.g.
// {kText, kStr} stays in string mode and accepts the CPString key, while {kText, kNum} refuses the
// numeric one so Length stays 1.
TEST_F(CollectionTest, FirstKeyedAddFixesTheKeyKind) {
  struct Case {
    KeyKind kFirst, kSecond;
    uint8_t nMode;
    int16_t bSecondAdded;
  } rgCase[] = {
      {kText, kNum, kKeyModeString, 0}, {kText, kStr, kKeyModeString, 1},
      {kStr, kText, kKeyModeString, 1}, {kNum, kText, kKeyModeNumeric, 0},
      {kNum, kNum, kKeyModeNumeric, 1}, {kPtr, kNone, kKeyModePointer, 0},
      {kNone, kPtr, kKeyModeNone, 0},   {kNone, kNone, kKeyModeNone, 1},
  };
  for (const Case& c : rgCase) {
    SCOPED_TRACE(::testing::Message() << c.kFirst << "," << c.kSecond);
    KeyedProbeList lst;
    EXPECT_EQ(lst._get_nKeyMode(), kKeyModeUnset);
    // The first add always succeeds here, and it is what moves the mode off kKeyModeUnset.
    EXPECT_EQ(AddKind(lst, P(1), c.kFirst), 1);
    EXPECT_EQ(lst._get_nKeyMode(), c.nMode);
    EXPECT_EQ(AddKind(lst, P(2), c.kSecond), c.bSecondAdded);
    // bSecondAdded is 0 or 1, so the expected length is 1 or 2.
    EXPECT_EQ(lst.Length(), 1u + c.bSecondAdded);
    EXPECT_EQ(lst._get_nKeyMode(), c.nMode);
  }
}

TEST_F(CollectionTest, FindAndRemoveAnswerOnlyInTheirKeyKind) {
  KeyedProbeList lst;
  // With the mode still unset the lookup answers null, even though the probe's own vfind would
  // return index 0.
  EXPECT_EQ(lst.find(0L), nullptr);  // mode not fixed yet
  ASSERT_EQ(lst.add(P(1), 0L), 1);
  ASSERT_EQ(lst.add(P(2), 1L), 1);
  EXPECT_EQ(lst.find(1L), P(2));
  EXPECT_EQ(lst.find("x"), nullptr);
  // removeByProbe is refused in numeric mode, which leaves P(1) in place for the numeric remove
  // that follows.
  EXPECT_EQ(lst.removeByProbe(P(1)), nullptr);
  EXPECT_EQ(lst.remove(0L), P(1));
  EXPECT_EQ(Elements(lst), std::vector<void*>{P(2)});
}

TEST_F(CollectionTest, PlainListRefusesTypedAdds) {
  CPList lst;
  // A plain CPList does not override the keyed primitives, so both typed adds report 0 and nothing
  // is stored.
  EXPECT_EQ(lst.add(P(1)), 0);
  EXPECT_EQ(lst.add(P(1), "k"), 0);
  EXPECT_TRUE(lst.IsMT());
  EXPECT_EQ(lst.find("k"), nullptr);
}

TEST_F(CollectionTest, BuildVectorKeepsOrderAndNullElements) {
  CPList lst;
  // An empty list gives no vector at all, not an empty allocation, so callers must check for null
  // before indexing.
  EXPECT_EQ(lst.BuildVector(), nullptr);
  lst.Add(P(1));
  lst.Add(nullptr);
  lst.Add(P(3));
  void** ppv = lst.BuildVector();
  ASSERT_NE(ppv, nullptr);
  // Exactly Length() entries, the null one in place (ASan checks the size).
  EXPECT_EQ(ppv[0], P(1));
  EXPECT_EQ(ppv[1], nullptr);
  EXPECT_EQ(ppv[2], P(3));
  // The vector belongs to the caller and is released with free, matching the Elements helper.
  free(ppv);
}

TEST_F(CollectionTest, SortReordersPointerSizedEntries) {
  CPList lst;
  lst.Add(P(3));
  lst.Add(P(1));
  lst.Add(P(2));
  lst.Sort(coll_test::CompareInts);
  EXPECT_EQ(Elements(lst), (std::vector<void*>{P(1), P(2), P(3)}));

  // Heap elements far apart in memory: every pointer must survive intact.
  std::vector<int*> vpn;
  CPList lstHeap;
  for (int i = 0; i < 200; ++i) {
    // 7919 and 200 share no factor, so i*7919 % 200 visits each of 0..199 once (i=1 gives 119),
    // and the sorted list must read exactly 0..199.
    vpn.push_back(new int((i * 7919) % 200));
    lstHeap.Add(vpn.back());
  }
  lstHeap.Sort(coll_test::CompareInts);
  std::vector<void*> v = Elements(lstHeap);
  ASSERT_EQ(v.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(*static_cast<int*>(v[i]), i);
  // DetachAll empties the list without touching the ints, which the loop below deletes; the list
  // does not own them.
  lstHeap.DetachAll();
  for (int* pn : vpn) delete pn;
}

TEST_F(CollectionTest, SortedCopyOnlyIntoAnEmptyCollection) {
  CPList lstFrom;
  lstFrom.Add(P(3));
  lstFrom.Add(P(1));
  lstFrom.Add(P(2));

  CPList lstFull;
  lstFull.Add(P(9));
  // The target already holds P(9), so SortedCopy leaves it as it is instead of merging.
  lstFull.SortedCopy(&lstFrom, coll_test::CompareInts);
  EXPECT_EQ(Elements(lstFull), std::vector<void*>{P(9)});

  CPList lstEmpty;
  lstEmpty.SortedCopy(&lstFrom, coll_test::CompareInts);
  EXPECT_EQ(Elements(lstEmpty), (std::vector<void*>{P(1), P(2), P(3)}));
  // The source keeps its insertion order; only the copy comes out sorted.
  EXPECT_EQ(Elements(lstFrom), (std::vector<void*>{P(3), P(1), P(2)}));
}

TEST_F(CollectionTest, AddFromAndCopyFrom) {
  CPList lst;
  lst.Add(P(1));
  lst.Add(P(2));
  // Adding a collection to itself ends, with every element once more.
  lst.AddFrom(&lst);
  // The copies follow the originals in the source's cursor order.
  EXPECT_EQ(Elements(lst), (std::vector<void*>{P(1), P(2), P(1), P(2)}));

  CPList lstOther;
  lstOther.Add(P(5));
  lstOther.CopyFrom(&lst);  // not empty: nothing
  EXPECT_EQ(lstOther.Length(), 1u);
  CPList lstEmpty;
  lstEmpty.CopyFrom(&lst);
  // Comparing the two vectors checks both the order and the identity of every pointer.
  EXPECT_EQ(Elements(lstEmpty), Elements(lst));
}

// Each case changes the list behind a live IterationState; every read or step on that state must
// then throw the abort value until gotoTop positions it again.
TEST_F(CollectionTest, StateThrowsAfterTheLengthChanged) {
  using Change = std::function<void(CPList&, coll_test::CollTest*)>;
  struct Case {
    const char* szName;
    Change fn;
  } rgCase[] = {
      {"Add", [](CPList& l, CollTest*) { l.Add(nullptr); }},
      {"Insert", [](CPList& l, CollTest*) { l.Insert(nullptr); }},
      {"InsertAfter",
       [](CPList& l, CollTest*) {
         l.GotoTop();
         l.InsertAfter(nullptr);
       }},
      {"Detach", [](CPList& l, CollTest*) { l.Detach(l.RetrieveIDX(1)); }},
      {"DetachAll", [](CPList& l, CollTest*) { l.DetachAll(); }},
      {"RetrieveAndDetachTop", [](CPList& l, CollTest*) { l.RetrieveAndDetachTop(); }},
      // Unlinked without a length change yet: walks must still notice.
      {"UnlinkBucket", [](CPList& l, CollTest*) { l.UnlinkBucket(l._get_pbktHead()); }},
  };
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szName);
    CPList lst;
    lst.Add(P(1));
    lst.Add(P(2));
    lst.Add(P(3));
    IterationState* pits = lst.CreateIterationState();
    ASSERT_EQ(pits->gotoTop(), 1);
    EXPECT_EQ(pits->retrieve(), P(1));
    // Saved before the change because UnlinkBucket takes the head out of the list, and the test
    // still has to release it afterwards.
    CPBucket* pbktHead = lst._get_pbktHead();
    c.fn(lst, this);
    EXPECT_TRUE(ThrowsAbort([&] { pits->retrieve(); }));
    EXPECT_TRUE(ThrowsAbort([&] { pits->gotoNext(); }));
    EXPECT_TRUE(ThrowsAbort([&] { pits->gotoPrev(); }));
    EXPECT_TRUE(ThrowsAbort([&] { pits->retrieveInternalContainer(); }));
    // Positioning again makes the state valid.
    pits->gotoTop();
    EXPECT_NO_THROW(pits->retrieve());
    delete pits;
    // Only the UnlinkBucket case leaves a bucket that nothing else releases; without this the
    // fixture's Createable count check in TearDown would fail.
    if (std::string(c.szName) == "UnlinkBucket") pbktHead->Release();  // caller's share
  }
}

// GetIterator's iterator carries its own state (checked non-null below), so moving it must leave
// the list's cursor alone.
TEST_F(CollectionTest, ListStatePositions) {
  CPList lst;
  for (int i = 0; i < 5; ++i) lst.Add(P(i));
  Iterator* pit = lst.GetIterator();
  ASSERT_NE(pit, nullptr);
  ASSERT_NE(pit->_get_pitsThe(), nullptr);
  struct Case {
    unsigned long ulIndex;
    int16_t bPositioned;
    void* pvExpected;
  } rgCase[] = {{0, 1, P(0)}, {2, 1, P(2)}, {4, 1, P(4)},
                {1, 1, P(1)}, {3, 1, P(3)}, {5, 0, nullptr}};
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.ulIndex);
    EXPECT_EQ(pit->gotoIDX(c.ulIndex), c.bPositioned);
    if (c.bPositioned) {
      EXPECT_EQ(pit->retrieve(), c.pvExpected);
    }
  }
  pit->gotoBottom();
  // At the bottom, get answers the last element while retrieve answers null.
  EXPECT_EQ(pit->get(), P(4));
  EXPECT_EQ(pit->retrieve(), nullptr);
  pit->gotoBottom();
  // Stepping back from the bottom lands on index 3, which holds P(3).
  EXPECT_EQ(pit->gotoPrev(), 1);
  EXPECT_EQ(pit->retrieve(), P(3));
  pit->gotoTop();
  // Stepping before the top fails and leaves nothing to retrieve.
  EXPECT_EQ(pit->gotoPrev(), 0);
  EXPECT_EQ(pit->retrieve(), nullptr);
  // The list's own cursor was not touched by the state.
  EXPECT_EQ(lst._get_pbktCursor(), nullptr);
  delete pit;
}

int16_t IsOdd(void* pv, void*) {
  return (*static_cast<int*>(pv) % 2) != 0 ? 1 : 0;
}
int16_t NeverMatch(void*, void*) {
  return 0;
}
// Bucket-level predicate: reads the element out of the internal container and reuses IsOdd, so
// both predicate kinds find the same matches.
int16_t BucketIsOdd(CPInternalContainer* pic, void*) {
  return IsOdd(pic->_get_pvTheData(), nullptr);
}

TEST_F(CollectionTest, IteratorSearches) {
  CPList lst;
  for (int i = 0; i < 6; ++i) lst.Add(P(i));
  // firstThat restarts from the top each time, while nextThat continues after the last match.
  Iterator it(lst.CreateIterationState());
  EXPECT_EQ(it.firstThat(IsOdd, nullptr), P(1));
  EXPECT_EQ(it.nextThat(IsOdd, nullptr), P(3));
  EXPECT_EQ(it.nextThat(IsOdd, nullptr), P(5));
  EXPECT_EQ(it.nextThat(IsOdd, nullptr), nullptr);
  EXPECT_EQ(it.firstThat(BucketIsOdd, nullptr), P(1));
  EXPECT_EQ(it.nextThat(BucketIsOdd, nullptr), P(3));
  // An element predicate can still yield the container; it holds the first odd element, P(1).
  CPInternalContainer* pic = it.firstinternalcontainerThat(IsOdd, nullptr);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->_get_pvTheData(), P(1));
  pic = it.nextinternalcontainerThat(BucketIsOdd, nullptr);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->_get_pvTheData(), P(3));
  EXPECT_EQ(it.firstThat(NeverMatch, nullptr), nullptr);

  CPCollection* pclOdd = it.allThat(IsOdd, nullptr);
  ASSERT_NE(pclOdd, nullptr);
  EXPECT_EQ(Elements(*pclOdd), (std::vector<void*>{P(1), P(3), P(5)}));
  delete pclOdd;
  // With no match allThat still returns a new, empty CPList, which the caller deletes.
  CPCollection* pclNone = it.allThat(NeverMatch, nullptr);
  ASSERT_NE(dynamic_cast<CPList*>(pclNone), nullptr);
  EXPECT_TRUE(pclNone->IsMT());
  delete pclNone;

  coll_test::CallLog log;
  // forEachThat returns 1 after calling RecordItem only for the matches, with &log as user data.
  EXPECT_EQ(it.forEachThat(IsOdd, nullptr, coll_test::RecordItem, &log), 1);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(1), P(3), P(5)}));
}

// Passed to the callbacks as user data; pit is the iterator being walked and nCalls counts
// callback runs.
struct WalkProbe {
  Iterator* pit;
  int nCalls = 0;
  bool bInnerAborted = false;
};

void ReenterForEach(void*, void* pvData) {
  WalkProbe* pwp = static_cast<WalkProbe*>(pvData);
  ++pwp->nCalls;
  // A second walk on the same iterator inside a callback throws the abort value; catching it here
  // lets the outer walk go on.
  pwp->bInnerAborted = ThrowsAbort([&] { pwp->pit->forEach(coll_test::RecordItem, nullptr); });
}

void ThrowOnSecond(void*, void* pvData) {
  // Throws a plain int, not the abort value, on the second element, to check that unwinding clears
  // the busy flag.
  if (++static_cast<WalkProbe*>(pvData)->nCalls == 2) throw 42;
}

void ReplaceState(void*, void* pvData) {
  WalkProbe* pwp = static_cast<WalkProbe*>(pvData);
  ++pwp->nCalls;
  // Recovers the list from the current state so a fresh state on the same list can replace it in
  // the middle of the walk.
  CPList* plst = static_cast<CPList*>(pwp->pit->_get_pitsThe()->_get_pclAssociated());
  pwp->pit->_set_pitsThe(plst->CreateIterationState());
}

void KeepState(void*, void* pvData) {
  WalkProbe* pwp = static_cast<WalkProbe*>(pvData);
  ++pwp->nCalls;
  // Hands the iterator the state it already holds, so the walk carries on over all three elements.
  pwp->pit->_set_pitsThe(pwp->pit->_get_pitsThe());
}

TEST_F(CollectionTest, ForEachBusyFlag) {
  CPList lst;
  for (int i = 0; i < 3; ++i) lst.Add(P(i));
  Iterator it(lst.CreateIterationState());
  WalkProbe wp{&it};

  // A walk started from inside a walk on the same iterator is refused.
  EXPECT_EQ(it.forEach(ReenterForEach, &wp), 1);
  EXPECT_EQ(wp.nCalls, 3);
  EXPECT_TRUE(wp.bInnerAborted);
  // The outer walk clears the busy flag when it ends, despite the refused inner walk.
  EXPECT_EQ(it._get_bBusy(), 0);

  // A callback that throws leaves the iterator idle.
  wp.nCalls = 0;
  EXPECT_THROW(it.forEach(ThrowOnSecond, &wp), int);
  EXPECT_EQ(it._get_bBusy(), 0);
  coll_test::CallLog log;
  EXPECT_EQ(it.forEach(coll_test::RecordItem, &log), 1);
  EXPECT_EQ(log.vpvItems.size(), 3u);

  // Setting the state it already has does not delete it (ASan watches).
  wp.nCalls = 0;
  EXPECT_EQ(it.forEach(KeepState, &wp), 1);
  EXPECT_EQ(wp.nCalls, 3);

  // Replacing the state during a walk aborts the walk without touching the
  // deleted state.
  wp.nCalls = 0;
  EXPECT_TRUE(ThrowsAbort([&] { it.forEach(ReplaceState, &wp); }));
  // Only one callback runs: the walk notices the replaced state and aborts before the next
  // element.
  EXPECT_EQ(wp.nCalls, 1);
  EXPECT_EQ(it._get_bBusy(), 0);
}

void AddDuringWalk(void*, void* pvData) {
  // Each call appends a null element, changing the length of the list being walked.
  static_cast<CPList*>(pvData)->Add(nullptr);
}

TEST_F(CollectionTest, ForEachAbortsWhenTheFunctionChangesTheLength) {
  CPList lst;
  lst.Add(P(1));
  lst.Add(P(2));
  EXPECT_TRUE(ThrowsAbort([&] { lst.ForEach(AddDuringWalk, &lst); }));
  // The add made by the first callback is kept; the walk aborts right after it, so the length is
  // 3, not 4.
  EXPECT_EQ(lst.Length(), 3u);
}

}  // namespace

// CPTree: ordering, replacement (leaves stay, no memory used up), removal
// and its replacement choice, walks, key kinds (mixing them ends the
// process), pointer-sized keys, leaves owning their key strings, Merge and
// minimal BuildTree heights, and a randomized model check against std::map
// with the AVL and thread invariants checked after every step.

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include <palladin/cpcoll/btree.h>
#include <palladin/util/pstring.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CallLog;
using coll_test::CollTest;
using coll_test::ThrowsAbort;

namespace {

using TreeTest = CollTest;
using TreeDeathTest = CollTest;

// Keys of the tree in thread order.
std::vector<uintptr_t> Keys(const CPTree& tree) {
  std::vector<uintptr_t> v;
  for (Leaf* plf = tree._get_plfHead(); plf != nullptr; plf = plf->_get_plfNext())
    v.push_back(plf->_get_pvKey());
  return v;
}

std::vector<std::string> TextKeys(const CPTree& tree) {
  std::vector<std::string> v;
  for (Leaf* plf = tree._get_plfHead(); plf != nullptr; plf = plf->_get_plfNext())
    v.push_back(plf->_get_szKey());
  return v;
}

int32_t MinHeight(size_t n) {
  int32_t h = 0;
  while (n > 0) {
    ++h;
    n >>= 1;
  }
  return h;
}

int16_t IsEven(void* pv, void*) {
  return (*static_cast<int*>(pv) % 2) == 0 ? 1 : 0;
}
int16_t LeafIsEven(CPInternalContainer* pic, void*) {
  return (*static_cast<int*>(pic->_get_pvTheData()) % 2) == 0 ? 1 : 0;
}
int16_t NeverIC(CPInternalContainer*, void* pvData) {
  ++*static_cast<int*>(pvData);
  return 0;
}

TEST_F(TreeTest, WalksInKeyOrderWithSmallestAndLargest) {
  CPTree tree;
  for (int n : {5, 1, 9, 3}) EXPECT_EQ(tree.AddKeyNum(n, P(n)), 1);
  EXPECT_EQ(Keys(tree), (std::vector<uintptr_t>{1, 3, 5, 9}));
  EXPECT_EQ(tree.Smallest(), P(1));
  EXPECT_EQ(tree.Largest(), P(9));
  EXPECT_EQ(tree._get_etdsState(), CPTree::etreeNumber);
  EXPECT_TRUE(tree.CheckInvariants());

  // The cursor walks the thread both ways.
  std::vector<void*> v;
  for (int16_t b = tree.GotoTop(); b; b = static_cast<int16_t>(tree.Next()))
    v.push_back(tree.Retrieve());
  EXPECT_EQ(v, (std::vector<void*>{P(1), P(3), P(5), P(9)}));
  EXPECT_EQ(tree.GotoBottom(), 1);
  EXPECT_EQ(tree.Retrieve(), P(9));
  EXPECT_EQ(tree.Prev(), 1);
  EXPECT_EQ(tree.Retrieve(), P(5));
  EXPECT_EQ(tree.RetrieveInternalContainer(), nullptr);
  EXPECT_EQ(tree.RetrieveLeaf()->_get_pvKey(), 5u);

  // RetrieveIDX is a key lookup, not a position.
  EXPECT_EQ(tree.RetrieveIDX(3), P(3));
  EXPECT_EQ(tree.RetrieveIDX(0), nullptr);

  // An equal key replaces the value; the length stays.
  EXPECT_EQ(tree.AddKeyNum(3, P(7)), 1);
  EXPECT_EQ(tree.Length(), 4u);
  EXPECT_EQ(tree.FindKeyNum(3), P(7));

  CPTree empty;
  EXPECT_EQ(empty.Smallest(), nullptr);
  EXPECT_EQ(empty.Largest(), nullptr);
  EXPECT_EQ(empty.GotoTop(), 0);
  EXPECT_EQ(empty.Next(), 0);
  EXPECT_EQ(empty.Height(), 0);
}

TEST_F(TreeTest, AscendingInsertsStayBalanced) {
  CPTree tree;
  for (int i = 1; i <= 1000; ++i) tree.AddKeyNum(i, P(i % 16));
  EXPECT_TRUE(tree.CheckInvariants());
  EXPECT_LE(tree.Height(), 14);
  CPTree down;
  for (int i = 1000; i >= 1; --i) down.AddKeyNum(i, P(i % 16));
  EXPECT_TRUE(down.CheckInvariants());
  EXPECT_LE(down.Height(), 14);
}

// Resident bytes of this process.
size_t ResidentBytes() {
  FILE* pf = fopen("/proc/self/statm", "re");
  if (pf == nullptr) return 0;
  unsigned long ulSize = 0;
  unsigned long ulResident = 0;
  int n = fscanf(pf, "%lu %lu", &ulSize, &ulResident);
  fclose(pf);
  return n == 2 ? ulResident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Adding a present key replaces the value and nothing else: every leaf
// stays where it was made, no counted object is left over, and no memory
// is used up however often it happens between new keys.
TEST_F(TreeTest, ReplacingValuesKeepsLeavesAndMemory) {
  constexpr int kKeys = 100;
  CPTree tree;
  std::vector<Leaf*> vplf;
  for (int k = 0; k < kKeys; ++k) tree.AddKeyNum(k, P(k % 16));
  for (int k = 0; k < kKeys; ++k) vplf.push_back(tree.FindLeaf(k));
  const uint32_t ulObjects = Createable::ulInstanceCount;

  for (int i = 0; i < 100000; ++i) tree.AddKeyNum(i % kKeys, P((i / kKeys) % 16));
  EXPECT_EQ(Createable::ulInstanceCount, ulObjects);
  EXPECT_EQ(tree.Length(), static_cast<uint32_t>(kKeys));
  for (int k = 0; k < kKeys; ++k) {
    EXPECT_EQ(tree.FindLeaf(k), vplf[k]) << k;
    EXPECT_EQ(tree.FindKeyNum(k), P((99999 / kKeys) % 16)) << k;
  }

  // Each new key followed by nine replacements: 50k new leaves are about
  // 4 MB; nine blocks lost beside each would be 32 MB more.
  constexpr int kNew = 50000;
  const size_t nResident = ResidentBytes();
  ASSERT_GT(nResident, 0u);
  for (int k = kKeys; k < kKeys + kNew; ++k) {
    tree.AddKeyNum(k, P(k % 16));
    for (int j = 1; j <= 9; ++j) tree.AddKeyNum(k - j, P(j));
  }
  EXPECT_LT(ResidentBytes(), nResident + 16 * 1024 * 1024);
  EXPECT_EQ(Createable::ulInstanceCount, ulObjects + kNew);
  EXPECT_EQ(tree.Length(), static_cast<uint32_t>(kKeys + kNew));
  EXPECT_TRUE(tree.CheckInvariants());
  for (int k = 0; k < kKeys; ++k) EXPECT_EQ(tree.FindLeaf(k), vplf[k]) << k;
  // The last new key was replaced by none; the one before it once, by j = 1.
  EXPECT_EQ(tree.FindKeyNum(kKeys + kNew - 1), P((kKeys + kNew - 1) % 16));
  EXPECT_EQ(tree.FindKeyNum(kKeys + kNew - 2), P(1));
}

TEST_F(TreeTest, KeysArePointerSized) {
  CPTree tree;
  const uintptr_t kHigh = (uintptr_t{1} << 32) + 5;
  EXPECT_EQ(tree.AddKeyNum(5, P(1)), 1);
  EXPECT_EQ(tree.AddKeyNum(kHigh, P(2)), 1);
  EXPECT_EQ(tree.Length(), 2u);  // not folded onto 5
  EXPECT_EQ(tree.FindKeyNum(kHigh), P(2));
  EXPECT_EQ(tree.FindKeyNum(5), P(1));

  // All bits set is an ordinary key through AddKeyNum ...
  EXPECT_EQ(tree.AddKeyNum(CPTree::kDataIsKey, P(3)), 1);
  EXPECT_EQ(tree.FindKeyNum(CPTree::kDataIsKey), P(3));
  EXPECT_EQ(tree.Largest(), P(3));
  // ... and means "the data is the key" through Add (data, key), as Add
  // (data) does.
  EXPECT_EQ(tree.Add(P(4), CPTree::kDataIsKey), 1);
  EXPECT_EQ(tree.Find(reinterpret_cast<uintptr_t>(P(4))), P(4));
  EXPECT_EQ(tree.Add(P(6)), 1);
  EXPECT_EQ(tree.FindKeyNum(reinterpret_cast<uintptr_t>(P(6))), P(6));
  EXPECT_EQ(tree.FindKeyNum(CPTree::kDataIsKey), P(3));
  EXPECT_EQ(tree.Add(P(8), 77), 1);
  EXPECT_EQ(tree.FindKeyNum(77), P(8));
  EXPECT_TRUE(tree.CheckInvariants());

  // Detach (element) finds an element keyed by its address, or by value.
  EXPECT_EQ(tree.Detach(P(6)), 1);
  EXPECT_EQ(tree.Detach(P(8)), 1);
  EXPECT_EQ(tree.FindKeyNum(77), nullptr);
  EXPECT_EQ(tree.Detach(P(15)), 0);
  EXPECT_EQ(tree.Length(), 4u);
}

// Numeric keys are compared as unsigned words over the whole range: keys at
// both ends and around the sign bit, added in several orders, are each
// found, their absent neighbours are not, and removals find their leaves.
TEST_F(TreeTest, FindsAndRemovesAcrossTheWholeKeyRange) {
  const uintptr_t kTop = ~uintptr_t{0};
  const uintptr_t kSign = uintptr_t{1} << 63;
  const std::vector<uintptr_t> vulKeys = {0, 2, kSign - 2, kSign, kSign + 2, kTop - 2, kTop};
  // Neighbours of the keys that are never added.
  const std::vector<uintptr_t> vulAbsent = {1,         3,         kSign - 3, kSign - 1,
                                            kSign + 1, kSign + 3, kTop - 3,  kTop - 1};
  const std::vector<std::vector<size_t>> vvnOrders = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 1, 5, 2, 4}, {6, 0, 5, 1, 4, 2, 3}};
  for (const std::vector<size_t>& vnOrder : vvnOrders) {
    SCOPED_TRACE(::testing::Message() << "first key index " << vnOrder[0]);
    CPTree tree;
    for (size_t i : vnOrder) ASSERT_EQ(tree.AddKeyNum(vulKeys[i], P(static_cast<int>(i))), 1);
    ASSERT_TRUE(tree.CheckInvariants());
    EXPECT_EQ(Keys(tree), vulKeys);
    for (size_t i = 0; i < vulKeys.size(); ++i) {
      EXPECT_EQ(tree.FindKeyNum(vulKeys[i]), P(static_cast<int>(i))) << i;
      ASSERT_NE(tree.FindLeaf(vulKeys[i]), nullptr) << i;
      EXPECT_EQ(tree.FindLeaf(vulKeys[i])->_get_pvKey(), vulKeys[i]) << i;
      EXPECT_EQ(tree.ExistsKeyNum(vulKeys[i]), 1) << i;
    }
    for (uintptr_t ul : vulAbsent) {
      EXPECT_EQ(tree.FindKeyNum(ul), nullptr) << ul;
      EXPECT_EQ(tree.FindLeaf(ul), nullptr) << ul;
      EXPECT_EQ(tree.DetachKeyNum(ul), 0) << ul;
    }
    // Remove in the insertion order: each removal finds its own leaf.
    size_t nLeft = vulKeys.size();
    for (size_t i : vnOrder) {
      EXPECT_EQ(tree.DeleteBalance(vulKeys[i]), P(static_cast<int>(i))) << i;
      EXPECT_EQ(tree.FindKeyNum(vulKeys[i]), nullptr) << i;
      EXPECT_EQ(tree.Length(), --nLeft);
      ASSERT_TRUE(tree.CheckInvariants());
    }
  }
}

TEST_F(TreeTest, RemovalAndTheReplacementChoice) {
  CPTree tree;
  EXPECT_EQ(tree.Detach(P(1)), 0);
  tree.AddKeyNum(4, P(4));
  EXPECT_EQ(tree.DeleteBalance(4), P(4));
  EXPECT_EQ(tree._get_plfRoot(), nullptr);
  EXPECT_EQ(tree._get_plfHead(), nullptr);
  EXPECT_EQ(tree._get_plfTail(), nullptr);
  EXPECT_EQ(tree.Length(), 0u);
  EXPECT_EQ(tree.DeleteBalance(4), nullptr);

  // A left-heavy leaf with two children gives way to its predecessor ...
  for (int n : {5, 3, 8, 1}) tree.AddKeyNum(n, P(n));
  ASSERT_EQ(tree._get_plfRoot()->_get_nBalance(), -1);
  EXPECT_EQ(tree.DetachKeyNum(5), 1);
  EXPECT_EQ(tree._get_plfRoot()->_get_pvKey(), 3u);
  EXPECT_TRUE(tree.CheckInvariants());
  tree.DetachAll();
  // ... any other to its successor.
  for (int n : {5, 3, 8}) tree.AddKeyNum(n, P(n));
  EXPECT_EQ(tree.DetachKeyNum(5), 1);
  EXPECT_EQ(tree._get_plfRoot()->_get_pvKey(), 8u);
  EXPECT_EQ(Keys(tree), (std::vector<uintptr_t>{3, 8}));
  EXPECT_TRUE(tree.CheckInvariants());
  tree.DetachAll();
  // Successor deeper down: it is cut out and takes the root's place.
  for (int n : {4, 2, 8, 1, 6, 9, 7}) tree.AddKeyNum(n, P(n));
  ASSERT_EQ(tree._get_plfRoot()->_get_pvKey(), 4u);
  EXPECT_EQ(tree.DetachKeyNum(4), 1);
  EXPECT_EQ(tree._get_plfRoot()->_get_pvKey(), 6u);
  EXPECT_TRUE(tree.CheckInvariants());
  EXPECT_EQ(tree.DetachKeyNum(4), 0);

  // Removing the cursor's leaf moves the cursor to the next leaf.
  tree.GotoTop();
  tree.Next();  // on 2
  EXPECT_EQ(tree.DetachKeyNum(2), 1);
  EXPECT_EQ(tree.Retrieve(), P(6));
}

TEST_F(TreeTest, DestroyCallsTheKillFunctionInKeyOrder) {
  CallLog log;
  coll_test::g_pLog = &log;
  CPTree tree;
  for (int n : {3, 1, 2, 5}) tree.AddKeyNum(n, P(n));
  EXPECT_EQ(tree.DestroyKeyNum(5, coll_test::RecordKill), 1);
  EXPECT_EQ(tree.DestroyKeyNum(5, coll_test::RecordKill), 0);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(5)}));
  log.vpvItems.clear();
  EXPECT_EQ(tree.DestroyAll(coll_test::RecordKill), 1);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(1), P(2), P(3)}));
  EXPECT_EQ(log.vpvData, (std::vector<void*>{nullptr, nullptr, nullptr, nullptr}));
  EXPECT_EQ(tree.Length(), 0u);
  // The key kind stays fixed after emptying.
  EXPECT_EQ(tree._get_etdsState(), CPTree::etreeNumber);
  coll_test::g_pLog = nullptr;
}

TEST_F(TreeTest, FirstThatAndNextThatVisitEveryMatchOnce) {
  CPTree tree;
  for (int n = 1; n <= 9; ++n) tree.AddKeyNum(n, P(n));
  std::vector<void*> v;
  for (void* pv = tree.FirstThat(IsEven, nullptr); pv != nullptr;
       pv = tree.NextThat(IsEven, nullptr))
    v.push_back(pv);
  EXPECT_EQ(v, (std::vector<void*>{P(2), P(4), P(6), P(8)}));

  std::vector<CPInternalContainer*> vic;
  for (CPInternalContainer* pic = tree.FirstThatInternalContainer(LeafIsEven, nullptr);
       pic != nullptr; pic = tree.NextThatInternalContainer(LeafIsEven, nullptr))
    vic.push_back(pic);
  EXPECT_EQ(vic.size(), 4u);

  // A test that never matches visits each remaining leaf once.
  tree.GotoTop();
  tree.Next();
  tree.Next();  // on 3: seven leaves remain
  int nCalls = 0;
  EXPECT_EQ(tree.NextThatInternalContainer(NeverIC, &nCalls), nullptr);
  EXPECT_EQ(nCalls, 7);
  EXPECT_EQ(tree.RetrieveLeaf(), nullptr);
}

struct CountingAction : IteratorAction {
  int nCalls = 0;
  std::vector<unsigned long> vKeys;
  int16_t Execute() override {
    ++nCalls;
    vKeys.push_back(_get_ulCurrentKey());
    return 0;
  }
};

void RemoveGiven(Leaf* plf, void* pvTree) {
  static_cast<CPTree*>(pvTree)->DetachLeaf(plf);
}
void RemoveNext(Leaf* plf, void* pvTree) {
  if (plf->_get_plfNext() != nullptr) static_cast<CPTree*>(pvTree)->DetachLeaf(plf->_get_plfNext());
}
void AddOne(void*, void* pvTree) {
  static_cast<CPTree*>(pvTree)->AddKeyNum(100, nullptr);
}

TEST_F(TreeTest, CallbackWalks) {
  CPTree tree;
  for (int n : {2, 1, 3}) tree.AddKeyNum(n, P(n));
  CountingAction act;
  tree.ForEach(&act);
  EXPECT_EQ(act.nCalls, 3);
  EXPECT_EQ(act.vKeys, (std::vector<unsigned long>{1, 2, 3}));

  CallLog log;
  tree.ForEach(coll_test::RecordItem, &log);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(1), P(2), P(3)}));

  // The leaf walk lets the callback remove the leaf it is given ...
  tree.ForEachLeaf(RemoveGiven, &tree);
  EXPECT_EQ(tree.Length(), 0u);
  // ... but not another one, and value walks must not change the length.
  for (int n : {2, 1, 3}) tree.AddKeyNum(n, P(n));
  EXPECT_TRUE(ThrowsAbort([&] {
    tree.ForEachInternalContainer(
        [](CPInternalContainer* pic, void* pv) { RemoveNext(static_cast<Leaf*>(pic), pv); }, &tree);
  }));
  EXPECT_TRUE(tree.CheckInvariants());
  EXPECT_TRUE(ThrowsAbort([&] { tree.ForEach(AddOne, &tree); }));
  EXPECT_TRUE(tree.CheckInvariants());
}

TEST_F(TreeTest, IterationStatesWalkTheThread) {
  CPTree tree;
  for (int n : {4, 2, 6}) tree.AddKeyNum(n, P(n));
  Iterator* pit = tree.GetIterator();
  CallLog log;
  EXPECT_EQ(pit->forEach(coll_test::RecordItem, &log), 1);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(2), P(4), P(6)}));
  EXPECT_EQ(pit->gotoBottom(), 1);
  EXPECT_EQ(pit->retrieve(), P(6));
  EXPECT_EQ(pit->gotoPrev(), 1);
  EXPECT_EQ(static_cast<Leaf*>(pit->retrieveInternalContainer())->_get_pvKey(), 4u);
  EXPECT_EQ(pit->gotoIDX(2), 1);
  EXPECT_EQ(pit->retrieve(), P(6));
  EXPECT_EQ(pit->gotoNext(), 0);
  pit->gotoTop();
  tree.AddKeyNum(1, P(1));
  EXPECT_TRUE(ThrowsAbort([&] { pit->retrieve(); }));
  delete pit;

  CPTree empty;
  Iterator* pitEmpty = empty.GetIterator();
  EXPECT_EQ(pitEmpty->gotoTop(), 1);
  EXPECT_EQ(pitEmpty->retrieve(), nullptr);
  delete pitEmpty;
}

TEST_F(TreeTest, AllThatKeepsKeysAndOrder) {
  CPTree tree;
  for (int n = 1; n <= 6; ++n) tree.AddKeyNum(n * 10, P(n));
  CPTree* pSub = static_cast<CPTree*>(tree.AllThat(IsEven, nullptr));
  EXPECT_EQ(pSub->_get_nRefCount(), 0);
  EXPECT_EQ(Keys(*pSub), (std::vector<uintptr_t>{20, 40, 60}));
  delete pSub;
  CPTree* pSubIC = static_cast<CPTree*>(tree.AllThatInternalContainer(LeafIsEven, nullptr));
  EXPECT_EQ(pSubIC->_get_nRefCount(), 1);
  EXPECT_EQ(pSubIC->Length(), 3u);
  pSubIC->Release();
  CPTree* pNew = static_cast<CPTree*>(tree.CreateInstance());
  EXPECT_EQ(pNew->Length(), 0u);
  delete pNew;
}

TEST_F(TreeTest, LeavesOwnTheirKeyStrings) {
  CPString* pstrA = new CPString("alpha");
  pstrA->AddRef();
  CPString strLocal("beta");  // count 0: the leaf makes its own string
  DynaBuffer* pdybufA = pstrA->_get_pdybuf();
  uint16_t nBufBefore = pdybufA->_get_nRefCount();
  {
    CPTree tree1;
    CPTree tree2;
    EXPECT_EQ(tree1.AddKeyString(pstrA, P(1)), 1);
    EXPECT_EQ(tree2.AddKeyString(pstrA, P(2)), 1);
    EXPECT_EQ(tree1.AddKeyString(&strLocal, P(3)), 1);
    EXPECT_EQ(tree1.AddKeyString(static_cast<CPString*>(nullptr), P(4)), 0);
    // The caller's string is not held; its text is shared.
    EXPECT_EQ(pstrA->_get_nRefCount(), 1);
    EXPECT_EQ(pdybufA->_get_nRefCount(), nBufBefore + 2);

    // Changing the caller's strings leaves the keys alone.
    *pstrA = "zulu";
    strLocal = "omega";
    EXPECT_EQ(TextKeys(tree1), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(tree1.FindKeyString("alpha"), P(1));
    EXPECT_EQ(tree1.FindKeyString("zulu"), nullptr);

    // Removing the key from one tree leaves the other's key alive.
    CPString strQuery("alpha");
    EXPECT_EQ(tree1.DetachKeyString(&strQuery), 1);
    EXPECT_EQ(tree2.FindKeyString("alpha"), P(2));
    EXPECT_EQ(tree2.ExistsKeyString(&strQuery), 1);

    // AllThat gives the copy keys of its own: they outlive the source.
    CPTree* pCopy =
        static_cast<CPTree*>(tree2.AllThat([](void*, void*) -> int16_t { return 1; }, nullptr));
    tree2.DetachAll();
    EXPECT_EQ(pCopy->FindKeyString("alpha"), P(2));
    delete pCopy;

    // Texts given as const char* are stored as given.
    static const char kKey[] = "gamma";
    tree1.AddKeyString(kKey, P(5));
    EXPECT_EQ(tree1.FindLeaf(reinterpret_cast<uintptr_t>("gamma"))->_get_szKey(), kKey);
    EXPECT_EQ(tree1.FindLeaf(reinterpret_cast<uintptr_t>("gamma"))->_get_pstrKey(), nullptr);
    EXPECT_EQ(tree1.ExistsKeyNum(1), 0);  // a mismatch answers 0
  }
  pstrA->Release();
}

TEST_F(TreeTest, MergeExample) {
  CPTree tree;
  CPTree from;
  for (int n : {1, 3, 5}) tree.AddKeyNum(n, P(n));
  from.AddKeyNum(2, P(2));
  from.AddKeyNum(3, P(13));
  from.AddKeyNum(4, P(4));
  tree.Merge(&from);
  EXPECT_EQ(Keys(tree), (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(tree.FindKeyNum(3), P(3));
  EXPECT_EQ(tree.Length(), 5u);
  EXPECT_EQ(from.Length(), 0u);
  EXPECT_EQ(from._get_plfRoot(), nullptr);
  EXPECT_EQ(from._get_plfHead(), nullptr);
  EXPECT_EQ(tree._get_bDeleteLeaves(), 1);
  EXPECT_EQ(from._get_bDeleteLeaves(), 1);
  EXPECT_TRUE(tree.CheckInvariants());
  EXPECT_EQ(tree.Height(), 3);

  // Merging into an empty tree takes the source's key kind.
  CPTree strings;
  strings.AddKeyString("b", P(2));
  strings.AddKeyString("a", P(1));
  CPTree target;
  target.Merge(&strings);
  EXPECT_EQ(target._get_etdsState(), CPTree::etreeString);
  EXPECT_EQ(TextKeys(target), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TreeTest, MergedTreesHaveMinimalHeightAndTrueBalances) {
  for (size_t n = 1; n <= 200; ++n) {
    CPTree tree;
    CPTree from;
    // Split the keys between both trees, some of them in both.
    for (size_t i = 0; i < n; ++i) {
      if (i % 3 != 0) tree.AddKeyNum(i, P(static_cast<int>(i % 16)));
      if (i % 3 != 1) from.AddKeyNum(i, P(static_cast<int>(i % 16)));
    }
    tree.Merge(&from);
    ASSERT_EQ(tree.Length(), n);
    ASSERT_TRUE(tree.CheckInvariants()) << "n = " << n;
    ASSERT_EQ(tree.Height(), MinHeight(n)) << "n = " << n;
    // Later inserts and removals rely on the balances being true.
    for (size_t i = n; i < n + 40; ++i) tree.AddKeyNum(i, P(1));
    for (size_t i = 0; i < n; i += 2) tree.DetachKeyNum(i);
    ASSERT_TRUE(tree.CheckInvariants()) << "n = " << n;
  }
}

// The model check: random adds, detaches and finds against std::map, with
// every invariant checked after every step.
TEST_F(TreeTest, RandomOperationsMatchStdMap) {
  std::mt19937 rng(20261213);
  std::uniform_int_distribution<int> op(0, 99);
  std::uniform_int_distribution<uintptr_t> key(0, 511);
  CPTree tree;
  std::map<uintptr_t, void*> model;
  for (int step = 0; step < 100000; ++step) {
    uintptr_t k = key(rng);
    int o = op(rng);
    void* pv = P(static_cast<int>(k % 16));
    if (o < 45) {
      tree.AddKeyNum(k, pv);
      model[k] = pv;
    } else if (o < 85) {
      int16_t b = tree.DetachKeyNum(k);
      ASSERT_EQ(b, model.erase(k) ? 1 : 0);
    } else {
      auto it = model.find(k);
      ASSERT_EQ(tree.FindKeyNum(k), it == model.end() ? nullptr : it->second);
    }
    ASSERT_EQ(tree.Length(), model.size());
    ASSERT_TRUE(tree.CheckInvariants()) << "step " << step;
  }
  std::vector<uintptr_t> vModel;
  for (auto& kv : model) vModel.push_back(kv.first);
  EXPECT_EQ(Keys(tree), vModel);
}

// String keys sharing long prefixes, bytes above 0x7F, and texts shorter
// and longer than the 8 bytes a leaf keeps for quick comparison.
TEST_F(TreeTest, RandomStringKeysMatchStdMap) {
  std::mt19937 rng(1213);
  const char kAlphabet[] = {'a', 'b', '\x01', '\xff'};
  std::uniform_int_distribution<int> len(0, 5);
  std::uniform_int_distribution<int> ch(0, 3);
  std::uniform_int_distribution<int> op(0, 99);
  CPTree tree;
  std::map<std::string, void*> model;
  for (int step = 0; step < 10000; ++step) {
    std::string str = step % 2 != 0 ? "abababab" : "";
    int n = len(rng);
    for (int i = 0; i < n; ++i) str += kAlphabet[ch(rng)];
    CPString strKey(str.c_str());
    void* pv = P(static_cast<int>(str.size() % 16));
    int o = op(rng);
    if (o < 50) {
      tree.AddKeyString(&strKey, pv);
      model[str] = pv;
    } else if (o < 80) {
      ASSERT_EQ(tree.DetachKeyString(str.c_str()), model.erase(str) ? 1 : 0);
    } else {
      auto it = model.find(str);
      ASSERT_EQ(tree.FindKeyString(&strKey), it == model.end() ? nullptr : it->second);
    }
    ASSERT_EQ(tree.Length(), model.size());
    ASSERT_TRUE(tree.CheckInvariants()) << "step " << step;
  }
  std::vector<std::string> vModel;
  for (auto& kv : model) vModel.push_back(kv.first);
  EXPECT_EQ(TextKeys(tree), vModel);
}

// Removal of a given leaf (DetachLeaf, Detach by element, ForEachLeaf)
// finds the leaf's place from its own key: random adds and removals of
// given leaves on both key kinds, every invariant checked after each step.
TEST_F(TreeTest, RandomLeafRemovalsKeepTheInvariants) {
  for (bool bText : {false, true}) {
    SCOPED_TRACE(bText ? "string keys" : "numeric keys");
    std::mt19937 rng(bText ? 77 : 78);
    std::uniform_int_distribution<int> key(0, 299);
    std::uniform_int_distribution<int> op(0, 99);
    std::vector<std::string> vstrKeys;
    for (int i = 0; i < 300; ++i) vstrKeys.push_back("k" + std::to_string(i * 7919 % 300));
    CPTree tree;
    std::map<int, void*> model;  // by key number; the string tree orders by the text
    for (int step = 0; step < 6000; ++step) {
      int k = key(rng);
      void* pv = P(k % 16);
      if (op(rng) < 55) {
        if (bText)
          tree.AddKeyString(vstrKeys[k].c_str(), pv);
        else
          tree.AddKeyNum(static_cast<unsigned long>(k), pv);
        model[k] = pv;
      } else {
        Leaf* plf =
            tree.FindLeaf(bText ? reinterpret_cast<uintptr_t>(vstrKeys[k].c_str()) : uintptr_t(k));
        ASSERT_EQ(plf != nullptr, model.count(k) == 1);
        if (plf != nullptr) tree.DetachLeaf(plf);
        model.erase(k);
      }
      ASSERT_EQ(tree.Length(), model.size());
      ASSERT_TRUE(tree.CheckInvariants()) << "step " << step;
    }
    // Empty it through the leaf walk, each callback removing its leaf.
    tree.ForEachLeaf([](Leaf* plf, void* pvTree) { static_cast<CPTree*>(pvTree)->DetachLeaf(plf); },
                     &tree);
    EXPECT_EQ(tree.Length(), 0u);
    EXPECT_EQ(tree._get_plfRoot(), nullptr);
    EXPECT_TRUE(tree.CheckInvariants());
  }
}

TEST_F(TreeDeathTest, MixingKeyKindsEndsTheProcess) {
  struct Case {
    const char* szName;
    void (*pfn)();
    const char* szText;
  };
  const Case cases[] = {
      {"string add on numbers",
       [] {
         CPTree t;
         t.AddKeyNum(1, nullptr);
         t.AddKeyString("a", nullptr);
       },
       "etdsState == etreeString"},
      {"numeric add on strings",
       [] {
         CPTree t;
         t.AddKeyString("a", nullptr);
         t.AddKeyNum(1, nullptr);
       },
       "etdsState == etreeNumber"},
      {"numeric find on strings",
       [] {
         CPTree t;
         t.AddKeyString("a", nullptr);
         t.FindKeyNum(1);
       },
       "etdsState == etreeNumber"},
      {"data add on strings",
       [] {
         CPTree t;
         t.AddKeyString("a", nullptr);
         t.Add(&t);
       },
       "etdsState == etreeNumber"},
      {"merge of different kinds",
       [] {
         CPTree t;
         CPTree u;
         t.AddKeyNum(1, nullptr);
         u.AddKeyString("a", nullptr);
         t.Merge(&u);
       },
       "etdsState == ptreeFrom->etdsState"},
      {"merge with itself",
       [] {
         CPTree t;
         t.Merge(&t);
       },
       "ptreeFrom != this"},
      {"merge of nothing",
       [] {
         CPTree t;
         t.Merge(nullptr);
       },
       "ptreeFrom !=0"},
      {"FirstThat without a test",
       [] {
         CPTree t;
         t.FirstThat(nullptr, nullptr);
       },
       "pfnCondFunc !=0"},
      {"a leaf of another tree",
       [] {
         CPTree t;
         CPTree u;
         for (unsigned long k : {1, 2, 3}) {
           t.AddKeyNum(k, nullptr);
           u.AddKeyNum(k, nullptr);
         }
         t.DetachLeaf(u.FindLeaf(2));
       },
       "plf"},
      {"three-argument ForEach",
       [] {
         CPTree t;
         t.ForEach(static_cast<void (*)(void*, void*, void*)>(nullptr), nullptr);
       },
       "1==0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EXIT(c.pfn(), ::testing::ExitedWithCode(204),
                std::string("cpcoll/btree  Line [0-9]+ : ") + c.szText);
  }
}

}  // namespace

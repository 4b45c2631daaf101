// CPStack: capacity, pops, detaching, walking and the unsupported
// operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <palladin/cpcoll/cplist.h>
#include <palladin/cpcoll/cpstack.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CallLog;
using coll_test::CollTest;
using coll_test::ThrowsAbort;

namespace {

using StackTest = CollTest;

// With room for two, the third push answers 0 and is dropped; RetrieveIDX and operator[] count
// from the top, so index 0 is the last push P(1), index 1 is P(0) and index 2 is past the end.
TEST_F(StackTest, CapacityTopBottomAndIndex) {
  CPStack stk(2);
  EXPECT_EQ(stk.Push(P(0)), 1);
  EXPECT_EQ(stk.Push(P(1)), 1);
  EXPECT_EQ(stk.Push(P(2)), 0);
  EXPECT_EQ(stk.Length(), 2u);
  EXPECT_EQ(stk.Top(), P(1));
  EXPECT_EQ(stk.Bottom(), P(0));
  EXPECT_EQ(stk.RetrieveIDX(0), P(1));
  EXPECT_EQ(stk.RetrieveIDX(1), P(0));
  EXPECT_EQ(stk.RetrieveIDX(2), nullptr);
  EXPECT_EQ(stk[0], P(1));

  // A stack of capacity 0 refuses every push, and pop and top on it answer null.
  CPStack stkNone(0);
  EXPECT_EQ(stkNone.Push(P(0)), 0);
  EXPECT_EQ(stkNone.Pop(), nullptr);
  EXPECT_EQ(stkNone.Top(), nullptr);
  EXPECT_EQ(stkNone.Length(), 0u);
}

TEST_F(StackTest, PopAndDetach) {
  // Each case builds a fresh (P, Q, R) and detaches one element; the expected depths show the
  // element goes together with all above it: detaching Q (1) leaves only P, depth 1, and an absent
  // element (7) leaves all 3.
  struct Case {
    int nDetach;  // element to detach from (P, Q, R), R on top
    int16_t bFound;
    uint32_t nDepthAfter;
  } rgCase[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {7, 0, 3}};
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.nDetach);
    CPStack stk;
    for (int i = 0; i < 3; ++i) stk.Push(P(i));
    EXPECT_EQ(stk.Detach(P(c.nDetach)), c.bFound);
    EXPECT_EQ(stk._get_nDepth(), c.nDepthAfter);
    EXPECT_EQ(stk.Length(), c.nDepthAfter);
  }
  CPStack stk;
  stk.Push(P(0));
  EXPECT_EQ(stk.Pop(), P(0));
  EXPECT_EQ(stk.Pop(), nullptr);
  EXPECT_EQ(stk.Length(), 0u);
}

TEST_F(StackTest, DestroyCallsTheKillFunctionOnlyForTheElement) {
  CallLog log;
  coll_test::g_pLog = &log;
  CPStack stk;
  for (int i = 0; i < 3; ++i) stk.Push(P(i));
  EXPECT_EQ(stk.Destroy(P(5), coll_test::RecordKill), 0);
  EXPECT_EQ(stk.Length(), 3u);
  // Removing P(1) also drops P(2) above it, yet the log shows only P(1) reaching the kill
  // function, and P(0) becomes the top.
  EXPECT_EQ(stk.Destroy(P(1), coll_test::RecordKill), 1);
  EXPECT_EQ(log.vpvItems, std::vector<void*>{P(1)});
  EXPECT_EQ(log.vpvData, std::vector<void*>{nullptr});
  EXPECT_EQ(stk.Top(), P(0));

  stk.Push(P(3));
  log.vpvItems.clear();
  EXPECT_EQ(stk.DestroyAll(coll_test::RecordKill), 1);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(0), P(3)}));
  EXPECT_TRUE(stk.IsMT());
}

TEST_F(StackTest, Walks) {
  CPStack stk;
  for (int i = 0; i < 3; ++i) stk.Push(P(i));
  std::vector<void*> vpv;
  // The cursor's top is the first push, so this Retrieve/Next loop runs bottom to top (P(0), P(1),
  // P(2)), the reverse of the index order.
  stk.GotoTop();
  for (void* pv = stk.Retrieve(); pv != nullptr; pv = stk.Retrieve()) {
    vpv.push_back(pv);
    stk.Next();
  }
  EXPECT_EQ(vpv, (std::vector<void*>{P(0), P(1), P(2)}));
  EXPECT_EQ(stk.Next(), 0);  // wraps from the end
  stk.GotoBottom();
  EXPECT_EQ(stk.Retrieve(), P(2));
  EXPECT_EQ(stk.Prev(), 1);
  stk.GotoTop();
  EXPECT_EQ(stk.Prev(), 0);

  CallLog log;
  stk.ForEach(coll_test::RecordItem, &log);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(0), P(1), P(2)}));

  // A list copy keeps the bottom-to-top order.
  CPList lst;
  lst.AddFrom(&stk);
  EXPECT_EQ(coll_test::Elements(lst), (std::vector<void*>{P(0), P(1), P(2)}));

  Iterator* pit = stk.GetIterator();
  // Unlike the cursor walk, gotoIDX counts from the top of the stack; 3 is past the end and
  // answers 0, while forEach still visits bottom to top.
  EXPECT_EQ(pit->gotoIDX(0), 1);  // counts from the top
  EXPECT_EQ(pit->retrieve(), P(2));
  EXPECT_EQ(pit->gotoIDX(2), 1);
  EXPECT_EQ(pit->retrieve(), P(0));
  EXPECT_EQ(pit->gotoIDX(3), 0);
  EXPECT_EQ(pit->retrieveInternalContainer(), nullptr);
  CallLog logIt;
  EXPECT_EQ(pit->forEach(coll_test::RecordItem, &logIt), 1);
  EXPECT_EQ(logIt.vpvItems, (std::vector<void*>{P(0), P(1), P(2)}));
  // A Pop after the iterator is placed changes the stack, so the iterator's next retrieve aborts.
  pit->gotoTop();
  stk.Pop();
  EXPECT_TRUE(ThrowsAbort([&] { pit->retrieve(); }));
  delete pit;

  CPCollection* pcl = stk.CreateInstance();
  ASSERT_NE(dynamic_cast<CPStack*>(pcl), nullptr);
  EXPECT_EQ(static_cast<CPStack*>(pcl)->_get_nMaxDepth(), 255u);
  delete pcl;
}

// Any matches every element and Action does nothing; both only serve to reach the unsupported
// calls.
int16_t Any(void*, void*) {
  return 1;
}

class Action : public IteratorAction {
 public:
  int16_t Execute() override { return 0; }
};

using StackDeathTest = StackTest;

TEST_F(StackDeathTest, UnsupportedOperationsAreReported) {
  struct Case {
    const char* szName;
    void (*fn)();
  } rgCase[] = {
      {"ForEach(action)",
       [] {
         Action act;
         CPStack().ForEach(&act);
       }},
      {"FirstThat", [] { CPStack().FirstThat(Any, nullptr); }},
      {"NextThat", [] { CPStack().NextThat(Any, nullptr); }},
      {"AllThat", [] { CPStack().AllThat(Any, nullptr); }},
  };
  // EXPECT_EXIT runs each call in a child process, which must exit with code 204 and report the
  // cpstack assertion "1==0".
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szName);
    EXPECT_EXIT(c.fn(), ::testing::ExitedWithCode(204), "cpcoll/cpstack  Line [0-9]+ : 1==0");
  }
  // A null kill function to DestroyAll is caught by a separate assertion on the argument.
  EXPECT_EXIT(CPStack().DestroyAll(nullptr), ::testing::ExitedWithCode(204),
              "cpcoll/cpstack  Line [0-9]+ : pfnKillFunc !=0");
}

}  // namespace

// CPList: cursor and index access, adding, finding, removing, action
// walks, and the structural changes that must keep the cursor sound.

#include <gtest/gtest.h>

#include <vector>

#include <palladin/cpcoll/cplist.h>

#include "coll_test_util.h"

using namespace palladin;

using coll_test::CallLog;
using coll_test::CollTest;
using coll_test::Elements;
using coll_test::ThrowsAbort;

namespace {

class ListTest : public CollTest {
 protected:
  // (A, B, C) = P(0), P(1), P(2)
  void Fill(CPList& lst, int n) {
    for (int i = 0; i < n; ++i) lst.Add(P(i));
  }
};

TEST_F(ListTest, IndexAccess) {
  CPList lst;
  Fill(lst, 3);
  struct Case {
    int nIndex;
    void* pvRetrieveIDX;  // RetrieveIDX (nIndex) when nIndex >= 0
    void* pvOperator;     // operator[] (nIndex)
  } rgCase[] = {
      {1, P(1), P(1)},     {0, P(0), P(0)},     {2, P(2), P(2)},        {3, nullptr, nullptr},
      {-1, nullptr, P(2)}, {-3, nullptr, P(0)}, {-4, nullptr, nullptr}, {1, P(1), P(1)},
  };
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.nIndex);
    if (c.nIndex >= 0) {
      EXPECT_EQ(lst.RetrieveIDX(static_cast<unsigned long>(c.nIndex)), c.pvRetrieveIDX);
    }
    EXPECT_EQ(lst[c.nIndex], c.pvOperator);
  }
  // A RetrieveIDX loop leaves the index known.
  for (unsigned long i = 0; i < 3; ++i) {
    EXPECT_EQ(lst.RetrieveIDX(i), P(static_cast<int>(i)));
    EXPECT_EQ(lst._get_nDXCursor(), static_cast<int32_t>(i));
  }
  lst.Next();
  EXPECT_EQ(lst._get_nDXCursor(), -1);
}

TEST_F(ListTest, IndexStaysRightAcrossStructuralChanges) {
  // GotoTop on an empty list, then Add: the first element is still found.
  CPList lstEmpty;
  lstEmpty.GotoTop();
  lstEmpty.Add(P(0));
  EXPECT_EQ(lstEmpty.RetrieveIDX(0), P(0));

  // Insert before the cursor shifts its index.
  CPList lst;
  Fill(lst, 3);
  EXPECT_EQ(lst.RetrieveIDX(1), P(1));
  lst.Insert(P(9));  // (A, D, B, C)
  EXPECT_EQ(lst.RetrieveIDX(1), P(9));
  EXPECT_EQ(lst.RetrieveIDX(2), P(1));

  // Unlinking before the cursor shifts its index too.
  EXPECT_EQ(lst.RetrieveIDX(3), P(2));
  lst.RemoveBucket(lst._get_pbktHead());  // (D, B, C)
  EXPECT_EQ(lst.RetrieveIDX(2), P(2));
  EXPECT_EQ(lst.RetrieveIDX(0), P(9));
}

TEST_F(ListTest, InsertAndInsertAfter) {
  CPList lst;
  EXPECT_EQ(lst.InsertAfter(P(0)), 0);  // cursor null
  EXPECT_EQ(lst.Insert(P(0)), 1);
  EXPECT_EQ(lst._get_pbktHead(), lst._get_pbktTail());
  EXPECT_EQ(lst._get_pbktCursor(), lst._get_pbktHead());

  CPList lstAB;
  Fill(lstAB, 2);
  EXPECT_EQ(lstAB._get_pbktCursor(), nullptr);
  lstAB.Insert(P(2));  // (C, A, B), cursor on A
  EXPECT_EQ(Elements(lstAB), (std::vector<void*>{P(2), P(0), P(1)}));

  CPList lstABC;
  Fill(lstABC, 3);
  lstABC.RetrieveIDX(1);
  EXPECT_EQ(lstABC.InsertAfter(P(3)), 1);  // (A, B, D, C)
  EXPECT_EQ(Elements(lstABC), (std::vector<void*>{P(0), P(1), P(3), P(2)}));
  lstABC.GotoBottom();
  lstABC.InsertAfter(P(4));
  EXPECT_EQ(lstABC._get_pbktTail()->_get_pvData(), P(4));
  lstABC.GotoTop();
  lstABC.Insert(P(5));
  EXPECT_EQ(lstABC._get_pbktHead()->_get_pvData(), P(5));
  EXPECT_EQ(lstABC.Length(), 6u);
}

TEST_F(ListTest, InternFindExistsPredecessor) {
  CPList lst;
  Fill(lst, 3);
  EXPECT_EQ(lst.Intern(P(1)), 0);
  EXPECT_EQ(lst.Length(), 3u);
  EXPECT_EQ(lst.Intern(P(5)), 1);
  EXPECT_EQ(lst.Length(), 4u);
  CPBucket* pbkt = lst.FindBucket(P(2));
  ASSERT_NE(pbkt, nullptr);
  EXPECT_EQ(lst._get_pbktCursor(), pbkt);
  EXPECT_EQ(lst.GetPredecessor(pbkt)->_get_pvData(), P(1));
  EXPECT_EQ(lst.GetPredecessor(lst._get_pbktHead()), nullptr);
  EXPECT_EQ(lst.Exists(P(7)), 0);
  EXPECT_EQ(lst._get_pbktCursor(), nullptr);
}

TEST_F(ListTest, DestroyUnlinksBeforeTheKillFunction) {
  CPList lst;
  Fill(lst, 2);
  struct Seen {
    CPList* plst;
    std::vector<void*> vpv;
    std::vector<uint32_t> vnLength;
    std::vector<void*> vpvData;
  } seen{&lst, {}, {}, {}};
  static Seen* s_pSeen;
  s_pSeen = &seen;
  auto kill = [](void* pv, void* pvData) {
    s_pSeen->vpv.push_back(pv);
    s_pSeen->vpvData.push_back(pvData);
    s_pSeen->vnLength.push_back(s_pSeen->plst->Length());
    // The element is gone already: walking the list does not meet it.
    EXPECT_EQ(s_pSeen->plst->Exists(pv), 0);
  };
  EXPECT_EQ(lst.Destroy(P(0), kill), 1);
  EXPECT_EQ(seen.vpv, std::vector<void*>{P(0)});
  EXPECT_EQ(seen.vpvData, std::vector<void*>{nullptr});
  EXPECT_EQ(seen.vnLength, std::vector<uint32_t>{1});
  EXPECT_EQ(Elements(lst), std::vector<void*>{P(1)});
  EXPECT_EQ(lst.Destroy(P(5), kill), 1);  // absent: no call
  EXPECT_EQ(seen.vpv.size(), 1u);

  Fill(lst, 3);  // (B, A, B, C)
  seen.vpv.clear();
  seen.vnLength.clear();
  EXPECT_EQ(lst.DestroyAll(kill), 1);
  EXPECT_EQ(seen.vpv, (std::vector<void*>{P(1), P(0), P(1), P(2)}));
  EXPECT_EQ(seen.vnLength, (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(lst.IsMT());
  EXPECT_EQ(lst._get_pbktCursor(), nullptr);
}

TEST_F(ListTest, DetachAndDetachTop) {
  CPList lst;
  Fill(lst, 2);
  EXPECT_EQ(lst.Detach(P(5)), 0);
  EXPECT_EQ(lst.RetrieveAndDetachTop(), P(0));
  EXPECT_EQ(Elements(lst), std::vector<void*>{P(1)});
  EXPECT_EQ(lst.Detach(P(1)), 1);
  EXPECT_EQ(lst.RetrieveAndDetachTop(), nullptr);
  EXPECT_EQ(lst._get_pbktHead(), nullptr);
  EXPECT_EQ(lst._get_pbktTail(), nullptr);
}

TEST_F(ListTest, PeekAndGet) {
  CPList lst;
  Fill(lst, 3);
  lst.GotoTop();
  EXPECT_EQ(lst.Peek(), P(0));
  EXPECT_EQ(lst.PeekNext(), P(1));
  EXPECT_EQ(lst.PeekNext(), P(2));
  EXPECT_EQ(lst.PeekNext(), nullptr);
  EXPECT_EQ(lst.Retrieve(), P(0));
  EXPECT_EQ(lst.Get(), P(0));
  EXPECT_EQ(lst.Get(), P(1));
  EXPECT_EQ(lst.PeekNext(), P(2));  // no peek position: acts as Peek
}

TEST_F(ListTest, UnlinkingClearsPositionsOnTheBucket) {
  CPList lst;
  Fill(lst, 3);
  lst.RetrieveIDX(1);
  lst.Peek();  // got = peek = B
  CPBucket* pbktB = lst._get_pbktCursor();
  lst.SetResetPoint();
  lst.RemoveBucket(pbktB);
  EXPECT_EQ(lst._get_pbktGot(), nullptr);
  EXPECT_EQ(lst._get_pbktPeek(), nullptr);
  EXPECT_EQ(lst._get_pbktReset(), nullptr);
  EXPECT_EQ(lst.Retrieve(), P(2));  // cursor moved to the successor
  EXPECT_EQ(lst.PeekNext(), P(2));  // starts afresh
  lst.GotoResetPoint();             // no reset point: top
  EXPECT_EQ(lst.Retrieve(), P(0));
}

TEST_F(ListTest, DetachAllThatAndAllThat) {
  CPList lst;
  Fill(lst, 3);
  int nB = 1;
  lst.DetachAllThat(coll_test::IsValue, &nB);
  EXPECT_EQ(Elements(lst), std::vector<void*>{P(1)});

  CPList lst2;
  Fill(lst2, 6);
  auto test = [](void* pv, void*) -> int16_t {
    int n = *static_cast<int*>(pv);
    return n % 3 == 0 ? 1 : (n % 3 == 1 ? 2 : 0);  // 2 counts as no match
  };
  CPCollection* pcl = lst2.AllThat(test, nullptr);
  ASSERT_NE(dynamic_cast<CPList*>(pcl), nullptr);
  EXPECT_EQ(Elements(*pcl), (std::vector<void*>{P(0), P(3)}));
  delete pcl;
}

// Records each item; detaches it when asked; moves the list's cursor.
class Recorder : public IteratorAction {
 public:
  Recorder(CPList* plst, int nMatch, bool bDetach)
      : plstThe(plst), nMatch(nMatch), bDetach(bDetach) {}
  int16_t Execute() override {
    vpv.push_back(pvCurrentItem);
    if (bDetach)
      plstThe->Detach(pvCurrentItem);  // leaves the cursor on the successor
    else
      plstThe->GotoBottom();  // moves the cursor; walks must undo this
    return *static_cast<int*>(pvCurrentItem) == nMatch ? 1 : 0;
  }
  std::vector<void*> vpv;

 private:
  CPList* plstThe;
  int nMatch;
  bool bDetach;
};

TEST_F(ListTest, ActionWalks) {
  CPList lst;
  Fill(lst, 4);
  Recorder rec(&lst, 1, false);
  lst.ForEach(&rec);
  EXPECT_EQ(rec.vpv, (std::vector<void*>{P(0), P(1), P(2), P(3)}));

  Recorder recFind(&lst, 1, false);
  EXPECT_EQ(lst.FirstThat(&recFind), P(1));
  EXPECT_EQ(lst.Retrieve(), P(1));
  EXPECT_EQ(lst.NextThat(&recFind), nullptr);
  EXPECT_EQ(recFind.vpv, (std::vector<void*>{P(0), P(1), P(2), P(3)}));

  // An action that removes its element: each element is visited once and
  // the cursor is not put back on a freed bucket (ASan watches).
  Recorder recDetach(&lst, -1, true);
  lst.ForEach(&recDetach);
  EXPECT_EQ(recDetach.vpv, (std::vector<void*>{P(0), P(1), P(2), P(3)}));
  EXPECT_TRUE(lst.IsMT());
}

int16_t IsEven(void* pv, void*) {
  return (*static_cast<int*>(pv) % 2) == 0 ? 1 : 0;
}
int16_t BucketIsEven(CPInternalContainer* pic, void*) {
  return IsEven(pic->_get_pvTheData(), nullptr);
}

TEST_F(ListTest, FirstThatNextThatFollowTheCursor) {
  CPList lst;
  Fill(lst, 5);
  EXPECT_EQ(lst.NextThat(IsEven, nullptr), nullptr);  // no search started
  EXPECT_EQ(lst.FirstThat(IsEven, nullptr), P(0));
  EXPECT_EQ(lst.NextThat(IsEven, nullptr), P(2));
  EXPECT_EQ(lst.Retrieve(), P(2));
  EXPECT_EQ(lst.NextThat(IsEven, nullptr), P(4));
  EXPECT_EQ(lst.NextThat(IsEven, nullptr), nullptr);
  EXPECT_EQ(lst.FirstThat(nullptr, nullptr), nullptr);
  CPBucket* pbkt = lst.FirstInternalContainerThat(BucketIsEven, nullptr);
  ASSERT_NE(pbkt, nullptr);
  EXPECT_EQ(pbkt->_get_pvData(), P(0));

  // A change between the two searches aborts the continued one.
  EXPECT_EQ(lst.FirstThat(IsEven, nullptr), P(0));
  lst.Detach(P(0));
  EXPECT_TRUE(ThrowsAbort([&] { lst.NextThat(IsEven, nullptr); }));

  CPList lstEmpty;
  EXPECT_EQ(lstEmpty.FirstThat(IsEven, nullptr), nullptr);
}

TEST_F(ListTest, FunctionWalkVisitsInOrder) {
  CPList lst;
  Fill(lst, 3);
  CallLog log;
  lst.ForEach(coll_test::RecordItem, &log);
  EXPECT_EQ(log.vpvItems, (std::vector<void*>{P(0), P(1), P(2)}));
}

using ListDeathTest = ListTest;

TEST_F(ListDeathTest, MissingArgumentsAreReported) {
  struct Case {
    const char* szText;
    void (*fn)();
  } rgCase[] = {
      {"pvItem2Find !=0", [] { CPList().FindBucket(nullptr); }},
      {"pfnKillFunc!=0", [] { CPList().Destroy(nullptr, nullptr); }},
      {"pfnKillFunc !=0", [] { CPList().DestroyAll(nullptr); }},
      {"pfnCondFunc !=0", [] { CPList().NextThat(nullptr, nullptr); }},
      {"pfnCondFunc !=0", [] { delete CPList().AllThat(nullptr, nullptr); }},
      {"pfnCondFunc !=0", [] { CPList().DetachAllThat(nullptr, nullptr); }},
      {"pbktA !=0", [] { CPList().AddBucket(nullptr); }},
      {"pvBucket2Kill", [] { CPList().DetachBucket(nullptr); }},
  };
  for (const Case& c : rgCase) {
    SCOPED_TRACE(c.szText);
    EXPECT_EXIT(c.fn(), ::testing::ExitedWithCode(204),
                std::string("cpcoll/cplist  Line [0-9]+ : ") + c.szText);
  }
}

}  // namespace

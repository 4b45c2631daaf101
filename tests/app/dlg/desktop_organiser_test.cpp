// The desktop organiser of the tool window on an in-memory desktop:
// collecting, tiling (wide and narrow), rotating and restoring, driven by
// the window's commands and private messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <palladin/baseobj/cpval.h>
#include <palladin/baseobj/token.h>

#include "app/vantreldlg.h"
#include "fakes.h"
#include "platform/desktop_windows.h"

using namespace corvane::vantrel;

using corvane::platform::DesktopRect;
using corvane::platform::DesktopWindow;
using corvane::platform::IDesktopWindows;
using corvane::platform::kExAppWindow;
using corvane::platform::kExToolWindow;
using corvane::platform::kExTopmost;
using corvane::platform::MemoryDesktop;
using corvane::platform::OpenLazyDesktop;
using Calls = std::vector<std::string>;

namespace {

MemoryDesktop::Window Win(const std::string& strTitle, DesktopRect rect) {
  MemoryDesktop::Window win;
  win.strTitle = strTitle;
  win.rect = rect;
  return win;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { dlg_->_set_pDesktop(&desk_); }
  // Three ordinary windows 1, 2, 3 (top first).
  void AddThree() {
    desk_.Add(1, Win("one", {10, 20, 310, 220}));
    desk_.Add(2, Win("two", {30, 40, 430, 340}));
    desk_.Add(3, Win("three", {50, 60, 250, 160}));
  }
  void Command(uint32_t nId) { dlg_->SendMessage(WM_COMMAND, nId, 0); }
  void Message(uint32_t nMsg) { dlg_->SendMessage(nMsg, 0, 0); }
  std::vector<DesktopWindow> Arranged() {
    std::vector<DesktopWindow> v;
    palladin::CPList& list = dlg_->_get_arrangedList();
    for (unsigned long i = 0; i < list.Length(); ++i) {
      v.push_back(reinterpret_cast<DesktopWindow>(list.RetrieveIDX(i)));
    }
    return v;
  }
  // The placement saved for window w; null when there is none.
  palladin::CPValue* Placement(DesktopWindow w) {
    return static_cast<palladin::CPValue*>(dlg_->_get_savedPlacements().FindKeyNum(w));
  }
  // Checks a placement: its name, its edges and maximised flag, each a
  // TY_SHORT attribute held once by the placement, and the dictionary's
  // single reference on it.
  void ExpectPlacement(DesktopWindow w, const char* szTitle, DesktopRect rect, int16_t bMaximized) {
    SCOPED_TRACE(szTitle);
    palladin::CPValue* pval = Placement(w);
    ASSERT_NE(pval, nullptr);
    ASSERT_NE(pval->_get_szName(), nullptr);
    EXPECT_STREQ(pval->_get_szName(), szTitle);
    EXPECT_EQ(pval->_get_nRefCount(), 1);
    struct Attr {
      const char* szName;
      int16_t nValue;
    };
    const Attr kAttrs[] = {{"left", static_cast<int16_t>(rect.left)},
                           {"right", static_cast<int16_t>(rect.right)},
                           {"top", static_cast<int16_t>(rect.top)},
                           {"bottom", static_cast<int16_t>(rect.bottom)},
                           {"maximized", bMaximized}};
    for (const Attr& a : kAttrs) {
      palladin::CPValue* pvalAttr = pval->GetAttribute(a.szName);
      ASSERT_NE(pvalAttr, nullptr) << a.szName;
      EXPECT_EQ(pvalAttr->GetType(), palladin::TY_SHORT) << a.szName;
      EXPECT_EQ(pvalAttr->GetAsShort(), a.nValue) << a.szName;
      EXPECT_EQ(pvalAttr->_get_nRefCount(), 1) << a.szName;
    }
  }
  // The "pos" calls made since the last clear.
  Calls Moves() {
    Calls v;
    for (const std::string& s : desk_.vCalls) {
      if (s.rfind("pos ", 0) == 0 || s.rfind("move ", 0) == 0) v.push_back(s);
    }
    return v;
  }

  MemoryDesktop desk_;
  FakeView view_;
  FakeLauncher launcher_;
  FakeStores stores_;
  // Live library objects before the window exists.
  uint32_t ulAtStart_ = palladin::Createable::ulInstanceCount;
  std::unique_ptr<CVantrelDlg> dlg_ =
      std::make_unique<CVantrelDlg>(&view_, &launcher_, &stores_, &stores_);
};

struct LayoutCase {
  const char* szName;  // the trigger
  uint32_t nMsg;       // message sent
  uintptr_t wParam;    // its command id, for WM_COMMAND
  Calls vExpected;     // placements made, in order
};

TEST_F(DesktopTest, ThreeWindowsTileWideAndNarrowOn1024x768) {
  const Calls kWide = {"pos 1 0 0 820 738", "pos 2 820 0 204 369", "pos 3 820 369 204 369"};
  const Calls kNarrow = {"pos 1 0 0 984 738", "pos 2 984 0 40 369", "pos 3 984 369 40 369"};
  const LayoutCase kCases[] = {
      {"command 1010", WM_COMMAND, kCmdUnclutterWide, kWide},
      {"WM_USER+48", WM_VANTREL_UNCLUTTER_WIDE, 0, kWide},
      {"WM_USER+47", WM_VANTREL_UNCLUTTER_NARROW, 0, kNarrow},
  };
  AddThree();
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    desk_.vCalls.clear();
    dlg_->SendMessage(c.nMsg, c.wParam, 0);
    EXPECT_EQ(Moves(), c.vExpected);
    EXPECT_EQ(Arranged(), (std::vector<DesktopWindow>{1, 2, 3}));
    // The windows end stacked in arranging order, each raised in turn.
    EXPECT_EQ(desk_.vOrder, (std::vector<DesktopWindow>{3, 2, 1}));
    // Reset the stacking for the next trigger.
    desk_.vOrder = {1, 2, 3};
  }
}

// Tiling lays out the frames the window manager draws: they fill the
// screen less its bottom reserve, inside the work area, without
// overlapping, each client area inside its frame; restore puts the client
// areas back exactly.
TEST(DesktopFramesTest, FramesTileTheWorkAreaAndRestoreIsExact) {
  struct Case {
    const char* szName;
    DesktopRect rectWork;  // empty: the whole screen
    DesktopRect rectArea;  // where the frames go
    Calls vExpected;       // client placements, top window first
  } cases[] = {
      {"no panel",
       {},
       {0, 0, 1024, 738},
       {"pos 1 1 20 818 717", "pos 2 821 20 202 225", "pos 3 821 266 202 225",
        "pos 4 821 512 202 225"}},
      {"a 24-pixel panel at the top",
       {0, 24, 1024, 768},
       {0, 24, 1024, 738},
       {"pos 1 1 44 818 693", "pos 2 821 44 202 217", "pos 3 821 282 202 217",
        "pos 4 821 520 202 217"}},
      {"a 60-pixel panel at the bottom",
       {0, 0, 1024, 708},
       {0, 0, 1024, 708},
       {"pos 1 1 20 818 687", "pos 2 821 20 202 215", "pos 3 821 256 202 215",
        "pos 4 821 492 202 215"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    MemoryDesktop desk;
    desk.rectWork = c.rectWork;
    const DesktopRect aRects[] = {
        {100, 100, 300, 250}, {400, 200, 550, 320}, {600, 300, 780, 440}, {50, 400, 250, 600}};
    for (DesktopWindow w = 1; w <= 4; ++w) {
      MemoryDesktop::Window win = Win("w" + std::to_string(w), aRects[w - 1]);
      win.frame = {1, 20, 1, 1};  // borders and a title bar
      desk.Add(w, win);
    }
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg._set_pDesktop(&desk);
    dlg.SendMessage(WM_COMMAND, kCmdUnclutterWide, 0);
    Calls vMoves;
    for (const std::string& str : desk.vCalls)
      if (str.rfind("pos ", 0) == 0) vMoves.push_back(str);
    EXPECT_EQ(vMoves, c.vExpected);
    // The frames as the user sees them.
    std::vector<DesktopRect> vFrames;
    int64_t nArea = 0;
    for (DesktopWindow w = 1; w <= 4; ++w) {
      const DesktopRect& r = desk.mapWindows[w].rect;
      const DesktopRect f{r.left - 1, r.top - 20, r.right + 1, r.bottom + 1};
      EXPECT_GE(f.left, c.rectArea.left) << w;
      EXPECT_GE(f.top, c.rectArea.top) << w << ": the title bar is on the screen";
      EXPECT_LE(f.right, c.rectArea.right) << w;
      EXPECT_LE(f.bottom, c.rectArea.bottom) << w;
      for (const DesktopRect& g : vFrames) {
        const bool bApart =
            f.right <= g.left || g.right <= f.left || f.bottom <= g.top || g.bottom <= f.top;
        EXPECT_TRUE(bApart) << w << " overlaps a frame placed before it";
      }
      vFrames.push_back(f);
      nArea += int64_t{f.right - f.left} * (f.bottom - f.top);
    }
    // Tiled: nothing left over but the rows the column's division leaves.
    const int64_t nWanted =
        int64_t{c.rectArea.right - c.rectArea.left} * (c.rectArea.bottom - c.rectArea.top);
    EXPECT_GE(nArea, nWanted - 3 * 204);
    dlg.SendMessage(WM_COMMAND, kCmdRestoreWindows, 0);
    for (DesktopWindow w = 1; w <= 4; ++w) {
      const DesktopRect& r = desk.mapWindows[w].rect;
      const DesktopRect& want = aRects[w - 1];
      EXPECT_TRUE(r.left == want.left && r.top == want.top && r.right == want.right &&
                  r.bottom == want.bottom)
          << w;
    }
  }
}

TEST_F(DesktopTest, SingleWindowIsSavedButNotMoved) {
  desk_.Add(7, Win("alone", {5, 6, 105, 206}));
  Command(kCmdUnclutterWide);
  EXPECT_TRUE(Moves().empty());
  ASSERT_EQ(dlg_->_get_savedPlacements().Length(), 1u);
  ExpectPlacement(7, "alone", {5, 6, 105, 206}, 0);
}

struct TakeCase {
  const char* szName;
  MemoryDesktop::Window win;  // the window under test (handle 9)
  bool bArranged;             // taken for arranging
  bool bMinimised;            // minimised by the title rule
};

MemoryDesktop::Window With(MemoryDesktop::Window win, void (*pfn)(MemoryDesktop::Window*)) {
  pfn(&win);
  return win;
}

TEST_F(DesktopTest, WhichWindowsAreTaken) {
  const MemoryDesktop::Window kBase = Win("nine", {100, 100, 300, 300});
  const TakeCase kCases[] = {
      {"ordinary", kBase, true, false},
      {"left edge -4", Win("nine", {-4, 0, 300, 300}), false, false},
      {"left equals right", Win("nine", {100, 0, 100, 300}), false, false},
      {"left edge 0", Win("nine", {0, 0, 300, 300}), true, false},
      {"invisible", With(kBase, [](MemoryDesktop::Window* p) { p->bVisible = false; }), false,
       false},
      {"minimised", With(kBase, [](MemoryDesktop::Window* p) { p->bMinimized = true; }), false,
       false},
      {"child window", With(kBase, [](MemoryDesktop::Window* p) { p->wParent = 1; }), false, false},
      {"utility alone", With(kBase, [](MemoryDesktop::Window* p) { p->nExStyle = kExToolWindow; }),
       false, false},
      {"utility and another type",
       With(kBase, [](MemoryDesktop::Window* p) { p->nExStyle = kExToolWindow | kExAppWindow; }),
       true, false},
      {"utility kept above",
       With(kBase, [](MemoryDesktop::Window* p) { p->nExStyle = kExToolWindow | kExTopmost; }),
       true, false},
      {"empty title", Win("", {100, 100, 300, 300}), false, false},
      {"Microsoft Visual title", Win("Project - Microsoft Visual Studio", {100, 100, 300, 300}),
       false, true},
  };
  for (const TakeCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    MemoryDesktop desk;
    desk.Add(1, Win("one", {10, 10, 110, 110}));
    desk.Add(9, c.win);
    dlg_->_set_pDesktop(&desk);
    int32_t nCount = dlg_->CollectWindows();
    std::vector<DesktopWindow> vExpected = {1};
    if (c.bArranged) vExpected.push_back(9);
    EXPECT_EQ(Arranged(), vExpected);
    EXPECT_EQ(nCount, static_cast<int32_t>(vExpected.size()));
    EXPECT_EQ(dlg_->_get_savedPlacements().FindKeyNum(9) != nullptr, c.bArranged);
    bool bMin = std::find(desk.vCalls.begin(), desk.vCalls.end(), "min 9") != desk.vCalls.end();
    EXPECT_EQ(bMin, c.bMinimised);
    EXPECT_EQ(dlg_->_get_windowList().Length(), 2u);
  }
  dlg_->_set_pDesktop(&desk_);
}

TEST_F(DesktopTest, RestoreBeforeAnyUnclutterDoesNothing) {
  AddThree();
  Command(kCmdRestoreWindows);
  EXPECT_TRUE(desk_.vCalls.empty());
}

TEST_F(DesktopTest, RotateWithEmptyListOrOneWindowMovesNothing) {
  AddThree();
  Message(WM_VANTREL_ROTATE_BACK);
  Command(kCmdRotateForward);
  EXPECT_TRUE(desk_.vCalls.empty());
  EXPECT_TRUE(Arranged().empty());

  MemoryDesktop desk;
  desk.Add(4, Win("four", {1, 1, 50, 50}));
  dlg_->_set_pDesktop(&desk);
  Command(kCmdUnclutterWide);
  Command(kCmdRotateForward);
  Message(WM_VANTREL_ROTATE_BACK);
  EXPECT_TRUE(desk.vCalls.empty());
  EXPECT_EQ(Arranged(), (std::vector<DesktopWindow>{4}));
}

struct RotateCase {
  const char* szName;
  uint32_t nMsg;
  uintptr_t wParam;
  std::vector<DesktopWindow> vOrder;  // arranging order afterwards
};

TEST_F(DesktopTest, RotateOrdersAndAlwaysTilesWide) {
  const RotateCase kCases[] = {
      {"command 1013 (+1)", WM_COMMAND, kCmdRotateForward, {2, 3, 1}},
      {"WM_USER+46 (+1)", WM_VANTREL_ROTATE_FORWARD, 0, {2, 3, 1}},
      {"command 1012 (-1)", WM_COMMAND, kCmdRotateBack, {3, 1, 2}},
      {"WM_USER+45 (-1)", WM_VANTREL_ROTATE_BACK, 0, {3, 1, 2}},
  };
  AddThree();
  for (const RotateCase& c : kCases) {
    SCOPED_TRACE(c.szName);
    desk_.vOrder = {1, 2, 3};
    Message(WM_VANTREL_UNCLUTTER_NARROW);
    desk_.vCalls.clear();
    dlg_->SendMessage(c.nMsg, c.wParam, 0);
    ASSERT_EQ(Arranged(), c.vOrder);
    std::string s0 = std::to_string(c.vOrder[0]);
    std::string s1 = std::to_string(c.vOrder[1]);
    std::string s2 = std::to_string(c.vOrder[2]);
    EXPECT_EQ(Moves(), (Calls{"pos " + s0 + " 0 0 820 738", "pos " + s1 + " 820 0 204 369",
                              "pos " + s2 + " 820 369 204 369"}));
  }
  // Rotating by more than one step: twice forward is once back.
  desk_.vOrder = {1, 2, 3};
  Message(WM_VANTREL_UNCLUTTER_WIDE);
  dlg_->RotateWindows(2);
  EXPECT_EQ(Arranged(), (std::vector<DesktopWindow>{3, 1, 2}));
  dlg_->RotateWindows(-2);
  EXPECT_EQ(Arranged(), (std::vector<DesktopWindow>{1, 2, 3}));
}

TEST_F(DesktopTest, ToolbarWindowOnTopComesFirst) {
  AddThree();
  MemoryDesktop::Window toolbar = Win("Lumora Toolbar", {700, 600, 1000, 700});
  toolbar.nExStyle = kExToolWindow | kExTopmost;
  desk_.mapWindows[50] = toolbar;
  desk_.vOrder.insert(desk_.vOrder.begin(), 50);
  Command(kCmdUnclutterWide);
  EXPECT_EQ(Arranged(), (std::vector<DesktopWindow>{50, 1, 2, 3}));
  EXPECT_EQ(Moves().at(0), "pos 50 0 0 820 738");
  EXPECT_EQ(Moves().at(1), "pos 1 820 0 204 246");
}

// Two windows owned by the same window: the owner is taken once, with one
// placement, however often it is met.
TEST_F(DesktopTest, OwnerOfTwoWindowsIsTakenOnce) {
  MemoryDesktop::Window owned = Win("dialog", {200, 200, 300, 300});
  owned.wOwner = 7;
  desk_.Add(5, owned);
  desk_.Add(6, owned);
  desk_.Add(8, Win("other", {1, 2, 3, 4}));
  desk_.Add(7, Win("owner", {10, 10, 500, 400}));
  int32_t nCount = dlg_->CollectWindows();
  EXPECT_EQ(Arranged(), (std::vector<DesktopWindow>{7, 8}));
  // A window met again counts again (5 took 7; 6 and 7 meet it again).
  EXPECT_EQ(nCount, 4);
  EXPECT_EQ(dlg_->_get_savedPlacements().Length(), 2u);
  // Collecting again leaves no placement behind.
  uint32_t ulAfterOne = palladin::Createable::ulInstanceCount;
  EXPECT_EQ(dlg_->CollectWindows(), 4);
  EXPECT_EQ(palladin::Createable::ulInstanceCount, ulAfterOne);
  ExpectPlacement(7, "owner", {10, 10, 500, 400}, 0);
  desk_.vCalls.clear();
  ASSERT_TRUE(dlg_->ArrangeWindows(false, false));
  EXPECT_EQ(Moves(), (Calls{"pos 7 0 0 820 738", "pos 8 820 0 204 738"}));
}

// Every unclutter replaces the placements and releases the old ones; the
// window's destruction releases the last ones.
TEST_F(DesktopTest, PlacementsAreReleasedAtEachUnclutterAndAtTheEnd) {
  AddThree();
  Command(kCmdUnclutterWide);
  uint32_t ulAfterOne = palladin::Createable::ulInstanceCount;
  for (int i = 0; i < 5; ++i) {
    Command(kCmdUnclutterWide);
    EXPECT_EQ(palladin::Createable::ulInstanceCount, ulAfterOne) << i;
  }
  // Taken again from where the last unclutter tiled it.
  ExpectPlacement(1, "one", {0, 0, 820, 738}, 0);
  desk_.Close(3);
  Message(WM_VANTREL_UNCLUTTER_NARROW);
  EXPECT_LT(palladin::Createable::ulInstanceCount, ulAfterOne);
  EXPECT_EQ(dlg_->_get_savedPlacements().Length(), 2u);
  dlg_.reset();
  EXPECT_EQ(palladin::Createable::ulInstanceCount, ulAtStart_);
}

TEST_F(DesktopTest, RestorePutsBackExactlyAndRemaximises) {
  AddThree();
  MemoryDesktop::Window& two = desk_.mapWindows[2];
  two.rectRestored = two.rect;  // {30, 40, 430, 340}
  two.rect = {0, 0, 1024, 768};
  two.bMaximized = true;
  Command(kCmdUnclutterWide);
  EXPECT_FALSE(desk_.mapWindows[2].bMaximized);
  EXPECT_EQ(desk_.mapWindows[2].rect.right, 1024);  // tiled: 820 + 204
  // Saved with its restored rectangle, marked as maximised.
  ExpectPlacement(2, "two", {30, 40, 430, 340}, 1);
  ExpectPlacement(3, "three", {50, 60, 250, 160}, 0);
  Command(kCmdRestoreWindows);
  struct Expect {
    DesktopWindow w;
    DesktopRect rect;
  };
  const Expect kExpected[] = {{1, {10, 20, 310, 220}}, {3, {50, 60, 250, 160}}};
  for (const Expect& e : kExpected) {
    SCOPED_TRACE(e.w);
    const DesktopRect& r = desk_.mapWindows[e.w].rect;
    EXPECT_EQ(r.left, e.rect.left);
    EXPECT_EQ(r.top, e.rect.top);
    EXPECT_EQ(r.right, e.rect.right);
    EXPECT_EQ(r.bottom, e.rect.bottom);
  }
  EXPECT_TRUE(desk_.mapWindows[2].bMaximized);
  EXPECT_EQ(desk_.mapWindows[2].rectRestored.left, 30);
  EXPECT_EQ(desk_.mapWindows[2].rectRestored.bottom, 340);
  // The placements stay: a second restore moves the windows again.
  desk_.vCalls.clear();
  Command(kCmdRestoreWindows);
  EXPECT_EQ(Moves().size(), 3u);
}

// Restore reads the saved values: a placement without one of its four
// edges is skipped, one without the maximised mark is not maximised, and
// an edge changed in the value moves the window there.
TEST_F(DesktopTest, RestoreReadsTheSavedValuesAndSkipsIncompleteOnes) {
  // Each case starts from the same desktop, window 3 maximised.
  auto Unclutter = [&] {
    desk_ = MemoryDesktop();
    AddThree();
    desk_.vMaximize(3);
    Command(kCmdUnclutterWide);
    ASSERT_EQ(dlg_->_get_savedPlacements().Length(), 3u);
    desk_.vCalls.clear();
  };
  const char* const kEdges[] = {"left", "right", "top", "bottom"};
  for (const char* szEdge : kEdges) {
    SCOPED_TRACE(szEdge);
    Unclutter();
    EXPECT_EQ(Placement(1)->DeleteAttribute(szEdge), 1);
    EXPECT_EQ(Placement(1)->GetAttribute(szEdge), nullptr);
    Command(kCmdRestoreWindows);
    EXPECT_EQ(Moves(), (Calls{"move 2 30 40 400 300", "move 3 50 60 200 100"}));
    EXPECT_TRUE(desk_.mapWindows[3].bMaximized);
  }

  Unclutter();
  palladin::CPValue* pvalThree = Placement(3);
  ASSERT_EQ(pvalThree->DeleteAttribute("maximized"), 1);
  ASSERT_EQ(pvalThree->DeleteAttribute("left"), 1);
  auto* pvalLeft = new palladin::CPValue;
  pvalLeft->AddRef();
  pvalLeft->SetValue(static_cast<int16_t>(70));
  ASSERT_EQ(pvalThree->SetAttribute("left", pvalLeft), 1);
  pvalLeft->Release();
  Command(kCmdRestoreWindows);
  EXPECT_EQ(Moves(),
            (Calls{"move 1 10 20 300 200", "move 2 30 40 400 300", "move 3 70 60 180 100"}));
  EXPECT_FALSE(desk_.mapWindows[3].bMaximized);
  // The changed value goes with its placement.
  dlg_.reset();
  EXPECT_EQ(palladin::Createable::ulInstanceCount, ulAtStart_);
}

TEST_F(DesktopTest, ClosedWindowsAreSkippedOrIgnored) {
  AddThree();
  Command(kCmdUnclutterWide);
  desk_.Close(2);
  desk_.vCalls.clear();
  // Tiling passes the closed window on; the desktop ignores it.
  Command(kCmdRotateForward);
  EXPECT_EQ(Moves().size(), 3u);
  EXPECT_EQ(desk_.mapWindows.count(2), 0u);
  // Restore skips it.
  desk_.vCalls.clear();
  Command(kCmdRestoreWindows);
  EXPECT_EQ(Moves(), (Calls{"move 1 10 20 300 200", "move 3 50 60 200 100"}));
}

TEST_F(DesktopTest, WithoutDesktopNothingHappens) {
  dlg_->_set_pDesktop(nullptr);
  Command(kCmdUnclutterWide);
  Command(kCmdRotateForward);
  Command(kCmdRestoreWindows);
  EXPECT_EQ(dlg_->CollectWindows(), 0);
  EXPECT_TRUE(Arranged().empty());
}

TEST(CutUtf8Test, CutsAtCharacterBoundaries) {
  EXPECT_EQ(corvane::platform::CutUtf8("abc", 255), "abc");
  EXPECT_EQ(corvane::platform::CutUtf8("abcdef", 3), "abc");
  // "é" is two bytes: a cut inside it drops it whole.
  EXPECT_EQ(corvane::platform::CutUtf8("a\xC3\xA9z", 2), "a");
  EXPECT_EQ(corvane::platform::CutUtf8("a\xC3\xA9z", 3), "a\xC3\xA9");
}

}  // namespace

TEST(LazyDesktopTest, OpensAtFirstUseOnceAndForwards) {
  int nOpens = 0;
  MemoryDesktop* pMemory = nullptr;
  std::unique_ptr<IDesktopWindows> pDesktop = OpenLazyDesktop([&] {
    ++nOpens;
    auto p = std::make_unique<MemoryDesktop>();
    p->nScreenWidth = 1024;
    p->nScreenHeight = 768;
    p->Add(7, Win("Editor", {10, 20, 110, 220}));
    pMemory = p.get();
    return std::unique_ptr<IDesktopWindows>(std::move(p));
  });
  EXPECT_EQ(nOpens, 0) << "opened before it was used";
  EXPECT_EQ(pDesktop->vEnumWindows(), std::vector<DesktopWindow>{7});
  EXPECT_EQ(pDesktop->vGetTitle(7, 100), "Editor");
  DesktopRect rect;
  ASSERT_TRUE(pDesktop->vGetRect(7, &rect));
  EXPECT_EQ(rect.right, 110);
  pDesktop->vMinimize(7);
  int32_t nWidth = 0, nHeight = 0;
  pDesktop->vGetScreenSize(&nWidth, &nHeight);
  EXPECT_EQ(nWidth, 1024);
  EXPECT_EQ(nOpens, 1);
  ASSERT_NE(pMemory, nullptr);
  EXPECT_EQ(pMemory->vCalls, std::vector<std::string>{"min 7"});
}

TEST(LazyDesktopTest, ADesktopThatCannotBeOpenedHasNoWindows) {
  int nOpens = 0;
  std::unique_ptr<IDesktopWindows> pDesktop = OpenLazyDesktop([&] {
    ++nOpens;
    return std::unique_ptr<IDesktopWindows>();
  });
  EXPECT_TRUE(pDesktop->vEnumWindows().empty());
  EXPECT_FALSE(pDesktop->vIsWindow(7));
  EXPECT_FALSE(pDesktop->vIsVisible(7));
  EXPECT_EQ(pDesktop->vGetTitle(7, 100), "");
  DesktopRect rect{1, 2, 3, 4};
  EXPECT_FALSE(pDesktop->vGetRect(7, &rect));
  EXPECT_EQ(rect.left, 1) << "untouched";
  pDesktop->vSetWindowPos(7, 0, 0, 10, 10);  // nothing to do, no crash
  int32_t nWidth = -1, nHeight = -1;
  pDesktop->vGetScreenSize(&nWidth, &nHeight);
  EXPECT_EQ(nWidth, 0);
  EXPECT_EQ(nHeight, 0);
  EXPECT_EQ(nOpens, 1) << "one attempt only";
  // The organiser over it collects nothing.
  FakeView view;
  FakeLauncher launcher;
  FakeStores stores;
  CVantrelDlg dlg(&view, &launcher, &stores, &stores);
  dlg._set_pDesktop(pDesktop.get());
  EXPECT_EQ(dlg.CollectWindows(), 0);
}

// Placement, the stored geometry, hiding and showing with the collapse
// animation, and the window side of the properties dialog, driven through
// CVantrelDlg with the fake view (fakes.h): the timer's ticks are sent by
// hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/placement.h"
#include "app/vantreldlg.h"
#include "fakes.h"

using namespace corvane::vantrel;

namespace {

using Names = std::vector<std::string>;

const VantrelMonitor kScreen1024 = {{0, 0, 1024, 768}, {0, 0, 1024, 768}};

class PlaceTest : public ::testing::Test {
 protected:
  void Init() { dlg_.OnInitDialog(); }
  // Stores a shown and a current geometry as a save would.
  void StoreGeometry(const VantrelRect& shown, const VantrelRect& cur) {
    auto& m = stores_.mapSettings;
    m["ExactPosition"] = 1;
    m["left"] = static_cast<int16_t>(shown.x);
    m["top"] = static_cast<int16_t>(shown.y);
    m["right"] = static_cast<int16_t>(shown.width);
    m["bottom"] = static_cast<int16_t>(shown.height);
    m["curleft"] = static_cast<int16_t>(cur.x);
    m["curtop"] = static_cast<int16_t>(cur.y);
    m["curright"] = static_cast<int16_t>(cur.width);
    m["curbottom"] = static_cast<int16_t>(cur.height);
  }
  // Sends the timer's ticks until it is killed (at most nLimit); returns
  // how many were sent.
  int RunTicks(int nLimit = 100) {
    int n = 0;
    while (view_.mapTimers.count(kAnimationTimerId) != 0 && n < nLimit) {
      dlg_.SendMessage(WM_TIMER, kAnimationTimerId, 0);
      ++n;
    }
    return n;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) dlg_.SendMessage(WM_TIMER, kAnimationTimerId, 0);
  }
  // A shown, animated toolbar whose shown rectangle is `shown`.
  void InitShownAnimated(const VantrelRect& shown) {
    stores_.mapSettings["Visible"] = 1;
    stores_.mapSettings["AnimateWindows"] = 1;
    StoreGeometry(shown, shown);
    Init();
    ASSERT_EQ(dlg_._get_shownRect(), shown);
    ASSERT_EQ(dlg_._get_bAnimate(), 1);
  }

  FakeView view_;
  FakeLauncher launcher_;
  FakeStores stores_;
  CVantrelDlg dlg_{&view_, &launcher_, &stores_, &stores_};
};

// ---------------------------------------------------------------------------
// Placement arithmetic.

TEST(PlacementTest, NineCodesOnOneAndOnASecondMonitor) {
  // Second monitor right of the first and 100 lower, with a 48-pixel panel
  // at its bottom.
  const VantrelMonitor second = {{1024, 100, 1280, 1024}, {1024, 100, 1280, 976}};
  struct Case {
    int32_t nCode;
    VantrelRect rectFirst;
    VantrelRect rectSecond;
  } cases[] = {
      {1, {0, 638, 400, 100}, {1024, 976, 400, 100}},
      {2, {312, 638, 400, 100}, {1464, 976, 400, 100}},
      {3, {624, 638, 400, 100}, {1904, 976, 400, 100}},
      {4, {0, 319, 400, 100}, {1024, 538, 400, 100}},
      {5, {312, 319, 400, 100}, {1464, 538, 400, 100}},
      {6, {624, 319, 400, 100}, {1904, 538, 400, 100}},
      {7, {0, 0, 400, 100}, {1024, 100, 400, 100}},
      {8, {312, 0, 400, 100}, {1464, 100, 400, 100}},
      {9, {624, 0, 400, 100}, {1904, 100, 400, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlacementRect(c.nCode, kScreen1024, 400, 100), c.rectFirst) << c.nCode;
    EXPECT_EQ(PlacementRect(c.nCode, second, 400, 100), c.rectSecond) << c.nCode;
  }
  // Each term is halved on its own: 1024/2 - 401/2 = 312, not 623/2 = 311.
  EXPECT_EQ(PlacementRect(5, kScreen1024, 401, 101).x, 312);
  EXPECT_EQ(PlacementRect(5, kScreen1024, 401, 101).y, 369 - 50);
  // Codes outside 1 to 9 are taken as 3.
  for (int32_t nCode : {0, -1, 10, 32767})
    EXPECT_EQ(PlacementRect(nCode, kScreen1024, 400, 100), cases[2].rectFirst) << nCode;
}

TEST(PlacementTest, BottomReserveIsThePanelWhenLargerThan30) {
  struct Case {
    VantrelRect rectWork;
    int32_t nReserve;
  } cases[] = {
      {{0, 0, 1024, 768}, 30},   // no panel
      {{0, 0, 1024, 748}, 30},   // a 20-pixel panel
      {{0, 0, 1024, 720}, 48},   // a 48-pixel panel
      {{0, 32, 1024, 736}, 30},  // a panel at the top only
      {{0, 0, 0, 0}, 30},        // no work area known
      {{-5, 0, 2000, 700}, 30},  // a work area that is not inside the monitor
  };
  for (const Case& c : cases) {
    VantrelMonitor m = {{0, 0, 1024, 768}, c.rectWork};
    EXPECT_EQ(BottomReserve(m), c.nReserve);
    EXPECT_EQ(PlacementRect(3, m, 400, 100).y, 768 - 100 - c.nReserve);
  }
}

TEST(PlacementTest, MonitorOfAndFitToMonitors) {
  const VantrelMonitor second = {{1024, 0, 800, 600}, {1024, 0, 800, 570}};
  const std::vector<VantrelMonitor> v = {kScreen1024, second};
  EXPECT_EQ(MonitorOf(v, {900, 10, 400, 100}), second);  // mostly on the second
  EXPECT_EQ(MonitorOf(v, {800, 10, 400, 100}), kScreen1024);
  EXPECT_EQ(MonitorOf(v, {1100, 650, 0, 0}), second);  // below it, nearest
  EXPECT_EQ(MonitorOf({}, {5, 5, 1, 1}).rectMonitor, (VantrelRect{0, 0, 1024, 768}));
  EXPECT_EQ(CollapseRect(second), (VantrelRect{1749, 560, 0, 0}));

  struct Case {
    VantrelRect rect;
    VantrelRect rectFitted;
  } cases[] = {
      {{624, 638, 400, 100}, {624, 638, 400, 100}},     // on a monitor: kept
      {{1100, 100, 402, 130}, {1100, 100, 402, 130}},   // on the second: kept
      {{949, 728, 402, 130}, {622, 638, 402, 130}},     // the collapse point
      {{3000, 2000, 402, 130}, {1422, 440, 402, 130}},  // a monitor gone
      {{-500, 100, 402, 130}, {0, 100, 402, 130}},
      {{1700, 500, 402, 130}, {1422, 440, 402, 130}},  // into the work area
      {{10, 10, 5000, 130}, {0, 10, 1024, 130}},       // larger than any
  };
  for (const Case& c : cases) EXPECT_EQ(FitToMonitors(v, c.rect), c.rectFitted);
}

// ---------------------------------------------------------------------------
// Placement through the window.

TEST_F(PlaceTest, DefaultSizeIsTheTemplateSizeNotTheEdges) {
  // The window is not at the origin when it is first placed: its size
  // counts, not its right and bottom edges.
  view_.rectWindow = {50, 60, 400, 100};
  Init();
  EXPECT_EQ(view_.rectWindow, (VantrelRect{624, 638, 400, 100}));
  EXPECT_EQ(dlg_.ComputePlacement(7), (VantrelRect{0, 0, 400, 100}));
  // Later sizes do not change it.
  view_.rectWindow = {0, 0, 600, 300};
  EXPECT_EQ(dlg_.ComputePlacement(5), (VantrelRect{312, 319, 400, 100}));
}

TEST_F(PlaceTest, PlacementOnTheWindowsMonitorWithItsPanel) {
  view_.vMonitors = {kScreen1024, {{1024, 0, 1280, 1024}, {1024, 0, 1280, 980}}};
  view_.rectWindow = {1100, 50, 400, 100};  // on the second monitor
  Init();
  EXPECT_EQ(view_.rectWindow, (VantrelRect{1904, 1024 - 100 - 44, 400, 100}));
  EXPECT_EQ(dlg_._get_hiddenRect(), (VantrelRect{2304 - 75, 1024 - 40, 0, 0}));
}

TEST_F(PlaceTest, StoredPositionOutsideTheCodesPlacesAtCode3) {
  stores_.mapSettings["Position"] = 12;
  stores_.mapSettings["Visible"] = 1;
  Init();
  EXPECT_EQ(view_.rectWindow, (VantrelRect{624, 638, 400, 100}));
  // Both rectangles are defined from the first placement on; the shown one
  // has the window's own size.
  EXPECT_EQ(dlg_._get_shownRect(), (VantrelRect{624, 638, 400, 100}));
  EXPECT_EQ(dlg_._get_hiddenRect(), (VantrelRect{949, 728, 0, 0}));
}

// ---------------------------------------------------------------------------
// Settings.

TEST_F(PlaceTest, FirstRunByTheUserShowsAtCode3) {
  Init();
  EXPECT_EQ(view_.rectWindow, (VantrelRect{624, 638, 400, 100}));
  EXPECT_TRUE(view_.bShown);
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  EXPECT_EQ(dlg_._get_nPosition(), 3);
  EXPECT_EQ(dlg_._get_bAnimate(), 0);
  EXPECT_EQ(stores_.vSettingReads, (Names{"AutoHide", "Position", "ExpertMode", "Visible",
                                          "ExactPosition", "AnimateWindows"}));
}

TEST_F(PlaceTest, SavedHiddenAndStartedAutomaticallyStaysHidden) {
  dlg_._set_bAutoStart(1);
  stores_.mapSettings["Visible"] = 0;
  stores_.mapSettings["AnimateWindows"] = 1;
  StoreGeometry({100, 100, 500, 150}, {300, 200, 402, 130});
  Init();
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  EXPECT_FALSE(view_.bShown);
  EXPECT_EQ(dlg_._get_hiddenRect(), (VantrelRect{300, 200, 402, 130}));
  EXPECT_EQ(dlg_._get_shownRect(), (VantrelRect{100, 100, 500, 150}));
  EXPECT_EQ(view_.mapTimers.count(kAnimationTimerId), 0u) << "no collapse of a hidden toolbar";
  EXPECT_EQ(
      stores_.vSettingReads,
      (Names{"AutoHide", "Position", "ExpertMode", "Visible", "ExactPosition", "left", "right",
             "top", "bottom", "curleft", "curright", "curtop", "curbottom", "AnimateWindows"}));
  // One snapshot for all of them.
  EXPECT_EQ(stores_.vGroupedReads, stores_.vSettingReads);
}

TEST_F(PlaceTest, SavedCollapsedAndStartedByTheUserShowsInsideTheScreen) {
  // Saved while collapsed: the current geometry is the collapse point
  // with the minimum size, which would hang off the screen.
  stores_.mapSettings["Visible"] = 0;
  StoreGeometry({100, 100, 500, 150}, {949, 728, 402, 130});
  Init();
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  EXPECT_TRUE(view_.bShown);
  EXPECT_EQ(view_.rectWindow, (VantrelRect{622, 638, 402, 130}));
  EXPECT_EQ(dlg_._get_shownRect(), view_.rectWindow);
}

TEST_F(PlaceTest, StoredGeometryOfAGoneMonitorComesBack) {
  StoreGeometry({2000, 300, 500, 150}, {2000, 300, 500, 150});
  stores_.mapSettings["Visible"] = 1;
  Init();
  EXPECT_EQ(view_.rectWindow, (VantrelRect{524, 300, 500, 150}));
  EXPECT_EQ(dlg_._get_shownRect(), (VantrelRect{524, 300, 500, 150}));
}

TEST_F(PlaceTest, SaveWritesEveryValueInOrderRaisedAndWrapped) {
  view_.rectWindow = {0, 0, 460, 140};  // a template larger than the minimum
  Init();
  stores_.vSettingWrites.clear();
  view_.rectWindow = {624, 638, 300, 100};  // narrower and lower than the minimum
  dlg_.CaptureShownRect();
  EXPECT_EQ(dlg_._get_shownRect(), (VantrelRect{624, 638, 402, 130}));
  dlg_.SaveSettings();
  EXPECT_EQ(stores_.vSettingWrites,
            (Names{"AutoHide", "Visible", "AnimateWindows", "left", "right", "top", "bottom",
                   "curleft", "curright", "curbottom", "curtop", "ExactPosition"}));
  auto& m = stores_.mapSettings;
  EXPECT_EQ(m["right"], 402);
  EXPECT_EQ(m["curright"], 402);
  EXPECT_EQ(m["bottom"], 130);
  EXPECT_EQ(m["curbottom"], 130);
  EXPECT_EQ(m["curleft"], 624);
  EXPECT_EQ(m["curtop"], 638);
  EXPECT_EQ(m["ExactPosition"], 1);
  EXPECT_EQ(m["AnimateWindows"], 1);
  EXPECT_EQ(dlg_._get_bAnimate(), 1);
  EXPECT_EQ(m.count("ExpertMode"), 0u);

  // Values pass through 16 bits: 70000 is stored as 4464.
  view_.rectWindow = {70000, -70000, 500, 150};
  dlg_.CaptureShownRect();
  dlg_.SaveSettings();
  EXPECT_EQ(m["left"], 4464);
  EXPECT_EQ(m["top"], -4464);
  EXPECT_EQ(m["curleft"], 4464);
}

TEST(PlaceSizeTest, HideShowSaveAndLoadKeepTheWindowsOwnSize) {
  // The minimum (402 x 130) raises a window only up to its template size:
  // a smaller toolbar would come back with a blank strip under its list.
  struct Case {
    const char* szName;
    int32_t nWidth;  // the template
    int32_t nHeight;
    int32_t nSavedWidth;   // "curright" written for a window shrunk to 300 x 60
    int32_t nSavedHeight;  // "curbottom" written for it
  } cases[] = {
      {"smaller than the minimum", 400, 100, 400, 100},
      {"wider only", 457, 109, 402, 109},
      {"taller only", 380, 146, 380, 130},
      {"larger than the minimum", 500, 150, 402, 130},
  };
  for (const Case& c : cases) {
    for (int16_t bAnimate : {int16_t{0}, int16_t{1}}) {
      SCOPED_TRACE(std::string(c.szName) + (bAnimate ? ", animated" : ""));
      FakeView view;
      FakeLauncher launcher;
      FakeStores stores;
      view.rectWindow = {0, 0, c.nWidth, c.nHeight};
      stores.mapSettings["AnimateWindows"] = bAnimate;
      CVantrelDlg dlg(&view, &launcher, &stores, &stores);
      dlg.OnInitDialog();
      const VantrelRect rectShown = view.rectWindow;
      ASSERT_EQ(rectShown,
                (VantrelRect{1024 - c.nWidth, 768 - 30 - c.nHeight, c.nWidth, c.nHeight}));
      for (int nCycle = 0; nCycle < 2; ++nCycle) {
        dlg.SendMessage(WM_COMMAND, kCmdHideShow, 0);
        for (int i = 0; i < 100 && view.mapTimers.count(kAnimationTimerId) != 0; ++i)
          dlg.SendMessage(WM_TIMER, kAnimationTimerId, 0);
        EXPECT_FALSE(view.bShown);
        dlg.SendMessage(WM_COMMAND, kCmdHideShow, 0);
        for (int i = 0; i < 100 && view.mapTimers.count(kAnimationTimerId) != 0; ++i)
          dlg.SendMessage(WM_TIMER, kAnimationTimerId, 0);
        EXPECT_TRUE(view.bShown);
        EXPECT_EQ(view.rectWindow, rectShown) << "cycle " << nCycle;
      }
      // Saved and started again: the same size.
      dlg.SaveSettings();
      FakeView view2;
      view2.rectWindow = {0, 0, c.nWidth, c.nHeight};
      FakeLauncher launcher2;
      CVantrelDlg dlg2(&view2, &launcher2, &stores, &stores);
      dlg2.OnInitDialog();
      EXPECT_EQ(view2.rectWindow, rectShown);
      // A window smaller than its template is saved raised, as far as the
      // template allows.
      view2.rectWindow = {100, 100, 300, 60};
      dlg2.SaveSettings();
      EXPECT_EQ(stores.mapSettings["curright"], c.nSavedWidth);
      EXPECT_EQ(stores.mapSettings["curbottom"], c.nSavedHeight);
      // The shown rectangle stays the window's own.
      EXPECT_EQ(stores.mapSettings["right"], c.nWidth);
      EXPECT_EQ(stores.mapSettings["bottom"], c.nHeight);
    }
  }
}

TEST_F(PlaceTest, ExpertModeIsSavedOnlyWhenOn) {
  stores_.mapSettings["ExpertMode"] = 1;
  Init();
  stores_.vSettingWrites.clear();
  dlg_.SaveSettings();
  EXPECT_EQ(stores_.vSettingWrites[3], "ExpertMode");
}

// ---------------------------------------------------------------------------
// Hiding, showing, animation.

TEST_F(PlaceTest, HideStepsFromTheShownPlace) {
  InitShownAnimated({100, 100, 500, 150});
  dlg_.HideToolbar();
  EXPECT_EQ(dlg_._get_stepX(), 56);
  EXPECT_EQ(dlg_._get_stepY(), 41);
  EXPECT_EQ(dlg_._get_stepW(), -33);
  EXPECT_EQ(dlg_._get_stepH(), -10);
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  EXPECT_EQ(dlg_._get_bAnimating(), 1);
  EXPECT_EQ(view_.mapTimers, (std::map<uint32_t, uint32_t>{{1, 5}}));
}

TEST_F(PlaceTest, AnimationsEndExactlyOnTheirTargetWithin16Ticks) {
  struct Case {
    const char* szName;
    VantrelRect shown;
  } cases[] = {
      {"ordinary", {100, 100, 500, 150}},
      {"minimum size at code 3", {622, 608, 402, 130}},
      {"bottom right, a 90-pixel gap in y", {622, 638, 402, 130}},
      {"top left, large", {0, 0, 1000, 700}},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    stores.mapSettings["Visible"] = 1;
    stores.mapSettings["AnimateWindows"] = 1;
    stores.mapSettings["ExactPosition"] = 1;
    stores.mapSettings["left"] = stores.mapSettings["curleft"] = static_cast<int16_t>(c.shown.x);
    stores.mapSettings["top"] = stores.mapSettings["curtop"] = static_cast<int16_t>(c.shown.y);
    stores.mapSettings["right"] = stores.mapSettings["curright"] =
        static_cast<int16_t>(c.shown.width);
    stores.mapSettings["bottom"] = stores.mapSettings["curbottom"] =
        static_cast<int16_t>(c.shown.height);
    dlg.OnInitDialog();
    auto Run = [&] {
      int n = 0;
      while (view.mapTimers.count(1) != 0 && n < 100) {
        dlg.SendMessage(WM_TIMER, 1, 0);
        ++n;
      }
      return n;
    };
    dlg.SendMessage(WM_CLOSE, 0, 0);
    view.vMoves.clear();
    int nTicks = Run();
    EXPECT_GE(nTicks, 1) << c.szName;
    EXPECT_LE(nTicks, 16) << c.szName;
    // Never empty, ending on the collapse point, then unmapped.
    EXPECT_EQ(view.rectWindow, (VantrelRect{949, 728, 1, 1})) << c.szName;
    EXPECT_FALSE(view.bShown) << c.szName;
    EXPECT_EQ(dlg._get_bAnimating(), 0) << c.szName;
    for (const VantrelRect& r : view.vMoves) {
      EXPECT_GE(r.width, 1) << c.szName;
      EXPECT_GE(r.height, 1) << c.szName;
    }
    // The intermediate steps shrink towards the point.
    for (size_t i = 1; i < view.vMoves.size(); ++i)
      EXPECT_LE(view.vMoves[i].width, view.vMoves[i - 1].width) << c.szName;

    dlg.SendMessage(WM_VANTREL_TRAY, kToolbarIconId, WM_LBUTTONDOWN);
    nTicks = Run();
    EXPECT_LE(nTicks, 16) << c.szName;
    EXPECT_EQ(view.rectWindow, c.shown) << c.szName;
    EXPECT_TRUE(view.bShown) << c.szName;
    EXPECT_EQ(dlg._get_bVisible(), 1) << c.szName;
  }
}

// No frame of the collapse or of the expansion leaves the work area of the
// toolbar's monitor, even where the collapse point lies under a panel or a
// step's arithmetic would overshoot the shown place's right edge.
TEST_F(PlaceTest, EveryAnimationFrameStaysInsideTheWorkArea) {
  const VantrelMonitor monitor = {{0, 0, 1280, 1024}, {0, 0, 1280, 976}};  // a 48-pixel panel
  const VantrelRect& work = monitor.rectWork;
  struct Case {
    const char* szName;
    VantrelRect shown;
  } cases[] = {
      {"bottom right, minimum size", {878, 846, 402, 130}},
      {"bottom right, wider", {812, 800, 468, 176}},
      {"bottom left", {0, 846, 402, 130}},
      {"top right", {878, 0, 402, 130}},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    view.vMonitors = {monitor};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    stores.mapSettings["Visible"] = 1;
    stores.mapSettings["AnimateWindows"] = 1;
    stores.mapSettings["ExactPosition"] = 1;
    stores.mapSettings["left"] = stores.mapSettings["curleft"] = static_cast<int16_t>(c.shown.x);
    stores.mapSettings["top"] = stores.mapSettings["curtop"] = static_cast<int16_t>(c.shown.y);
    stores.mapSettings["right"] = stores.mapSettings["curright"] =
        static_cast<int16_t>(c.shown.width);
    stores.mapSettings["bottom"] = stores.mapSettings["curbottom"] =
        static_cast<int16_t>(c.shown.height);
    dlg.OnInitDialog();
    ASSERT_EQ(view.rectWindow, c.shown) << c.szName;
    auto Run = [&] {
      for (int n = 0; view.mapTimers.count(1) != 0 && n < 100; ++n) dlg.SendMessage(WM_TIMER, 1, 0);
    };
    for (uint32_t nTrigger : {kCmdHideShow, kCmdHideShow}) {
      view.vMoves.clear();
      dlg.SendMessage(WM_COMMAND, nTrigger, 0);
      Run();
      ASSERT_FALSE(view.vMoves.empty()) << c.szName;
      for (const VantrelRect& r : view.vMoves) {
        EXPECT_GE(r.x, work.x) << c.szName;
        EXPECT_GE(r.y, work.y) << c.szName;
        EXPECT_LE(r.x + r.width, work.x + work.width) << c.szName << " at x " << r.x;
        EXPECT_LE(r.y + r.height, work.y + work.height) << c.szName << " at y " << r.y;
      }
    }
    // Back exactly where it was.
    EXPECT_EQ(view.rectWindow, c.shown) << c.szName;
    EXPECT_TRUE(view.bShown) << c.szName;
  }
}

TEST_F(PlaceTest, OrdinaryCollapseTakesSixteenTicks) {
  InitShownAnimated({100, 100, 500, 150});
  dlg_.HideToolbar();
  view_.vMoves.clear();
  EXPECT_EQ(RunTicks(), 16);
  // Tick k shows the rectangle after k - 1 steps, the last one the target.
  ASSERT_EQ(view_.vMoves.size(), 17u);
  EXPECT_EQ(view_.vMoves[0], (VantrelRect{100, 100, 500, 150}));
  EXPECT_EQ(view_.vMoves[1], (VantrelRect{156, 141, 467, 140}));
  EXPECT_EQ(view_.vMoves[15], (VantrelRect{100 + 15 * 56, 100 + 15 * 41, 5, 1}));
  EXPECT_EQ(view_.vMoves[16], (VantrelRect{949, 728, 1, 1}));
}

TEST_F(PlaceTest, TinyShownRectangleEndsAtOnce) {
  // Saved hidden with a shown rectangle of a few pixels right beside the
  // collapse point: no step at all, the first tick snaps.
  dlg_._set_bAutoStart(1);
  stores_.mapSettings["Visible"] = 0;
  stores_.mapSettings["AnimateWindows"] = 1;
  StoreGeometry({940, 720, 10, 5}, {949, 728, 1, 1});
  Init();
  ASSERT_EQ(dlg_._get_bVisible(), 0);
  dlg_.SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_EQ(dlg_._get_stepX(), 0);
  EXPECT_EQ(dlg_._get_stepW(), 0);
  EXPECT_EQ(RunTicks(), 1);
  EXPECT_EQ(view_.rectWindow, (VantrelRect{940, 720, 10, 5}));
  EXPECT_TRUE(view_.bShown);
}

TEST_F(PlaceTest, HideDuringExpandKeepsTheShownRectangle) {
  InitShownAnimated({100, 100, 500, 150});
  dlg_.HideToolbar();
  RunTicks();
  dlg_.ShowToolbar();
  Ticks(5);
  ASSERT_EQ(dlg_._get_bAnimating(), 1);
  ASSERT_NE(view_.rectWindow, (VantrelRect{100, 100, 500, 150}));
  dlg_.HideToolbar();  // half grown
  EXPECT_EQ(dlg_._get_shownRect(), (VantrelRect{100, 100, 500, 150}));
  EXPECT_LE(RunTicks(), 16);
  EXPECT_EQ(view_.rectWindow, (VantrelRect{949, 728, 1, 1}));
  EXPECT_FALSE(view_.bShown);
  // And it grows back to the full size.
  dlg_.ShowToolbar();
  EXPECT_LE(RunTicks(), 16);
  EXPECT_EQ(view_.rectWindow, (VantrelRect{100, 100, 500, 150}));
}

TEST_F(PlaceTest, ShowDuringCollapseEndsShown) {
  InitShownAnimated({100, 100, 500, 150});
  dlg_.HideToolbar();
  Ticks(7);
  ASSERT_EQ(dlg_._get_bAnimating(), 1);
  dlg_.ShowToolbar();
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  EXPECT_LE(RunTicks(), 16);
  EXPECT_EQ(view_.rectWindow, (VantrelRect{100, 100, 500, 150}));
  EXPECT_TRUE(view_.bShown);
  EXPECT_EQ(dlg_._get_bAnimating(), 0);
}

TEST_F(PlaceTest, HideAndShowWithoutAnimation) {
  Init();
  ASSERT_EQ(dlg_._get_bAnimate(), 0);
  dlg_.SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_FALSE(view_.bShown);
  EXPECT_TRUE(view_.mapTimers.empty());
  view_.rectWindow = {1, 2, 3, 4};
  dlg_.SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_TRUE(view_.bShown);
  // Where and as large as it was before the hide.
  EXPECT_EQ(view_.rectWindow, (VantrelRect{624, 638, 400, 100}));
}

TEST_F(PlaceTest, ShowingAShownToolbarDoesNotReplayTheAnimation) {
  InitShownAnimated({100, 100, 500, 150});
  dlg_.ShowToolbar();
  EXPECT_TRUE(view_.mapTimers.empty());
  EXPECT_EQ(view_.rectWindow, (VantrelRect{100, 100, 500, 150}));
  dlg_.HideToolbar();
  RunTicks();
  dlg_.HideToolbar();
  EXPECT_TRUE(view_.mapTimers.empty());
  EXPECT_FALSE(view_.bShown);
}

TEST_F(PlaceTest, StrayTimerTickStopsTheTimerOnly) {
  Init();
  view_.mapTimers[kAnimationTimerId] = 5;
  view_.vMoves.clear();
  dlg_.SendMessage(WM_TIMER, kAnimationTimerId, 0);
  EXPECT_TRUE(view_.mapTimers.empty());
  EXPECT_TRUE(view_.vMoves.empty());
  dlg_.SendMessage(WM_TIMER, 2, 0);  // not the animation's timer
  EXPECT_TRUE(view_.vMoves.empty());
}

TEST_F(PlaceTest, TriggersOfHidingAndShowing) {
  stores_.mapSettings["AutoHide"] = 0;
  Init();
  // WM_USER+42 with auto-hide off does nothing.
  dlg_.SendMessage(WM_VANTREL_AUTOHIDE, 0, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  EXPECT_TRUE(view_.bShown);
  // A left press at x < 37 on the shown window hides it; x = 37 does not.
  dlg_.SendMessage(WM_LBUTTONDOWN, 1, MakePointParam(37, 40));
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  dlg_.SendMessage(WM_LBUTTONDOWN, 1, MakePointParam(36, 40));
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  // Command 1000 shows it again, the close box hides it.
  dlg_.SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  dlg_.SendMessage(WM_CLOSE, 0, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  EXPECT_TRUE(view_.vEndResults.empty());
  // Command 1001 saves.
  stores_.mapSettings.erase("ExactPosition");
  dlg_.SendMessage(WM_COMMAND, kCmdSwitchView, 0);
  EXPECT_EQ(stores_.mapSettings["ExactPosition"], 1);
  EXPECT_EQ(stores_.mapSettings["Visible"], 0);
}

TEST_F(PlaceTest, AutoHideSwitchKeepsUnknownAndStillSavesAndShows) {
  stores_.mapSettings["AutoHide"] = -1;
  Init();
  ASSERT_EQ(dlg_._get_nAutoHide(), -1);
  dlg_.SendMessage(WM_CLOSE, 0, 0);
  stores_.mapSettings.erase("AutoHide");
  dlg_.SendMessage(WM_COMMAND, kCmdAutoHide, 0);
  EXPECT_EQ(dlg_._get_nAutoHide(), -1);
  EXPECT_EQ(stores_.mapSettings["AutoHide"], -1);
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  RunTicks();  // the save turned the animation on
  EXPECT_TRUE(view_.bShown);
  // With auto-hide on, WM_USER+42 and +43 hide and show.
  stores_.mapSettings["AutoHide"] = 1;
  dlg_.LoadSettings();
  dlg_.SendMessage(WM_VANTREL_AUTOHIDE, 0, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  dlg_.SendMessage(WM_VANTREL_AUTOSHOW, 0, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 1);
}

TEST_F(PlaceTest, ExitSavesTheGeometry) {
  Init();
  view_.nMessageBoxAnswer = IDCANCEL;
  dlg_.SendMessage(WM_COMMAND, kCmdExit, 0);
  EXPECT_EQ(stores_.mapSettings["ExactPosition"], 1);
  EXPECT_EQ(stores_.mapSettings["curleft"], 624);
}

// ---------------------------------------------------------------------------
// The properties dialog's window side.

TEST_F(PlaceTest, PropertiesOkPlacesStoresAndSurvivesALoad) {
  Init();
  view_.nPropertiesAnswer = IDOK;
  view_.propertiesResult = {4, 1, 0, 0};
  dlg_.SendMessage(WM_COMMAND, kCmdProperties, 0);
  ASSERT_EQ(view_.vPropertiesDialogs.size(), 1u);
  const VantrelPropertiesFields& in = view_.vPropertiesDialogs[0];
  EXPECT_EQ(in.nPosition, 3);
  EXPECT_EQ(in.bAnimate, 0);
  EXPECT_EQ(in.nAutoHide, 0);
  EXPECT_EQ(in.bListView, 0);
  EXPECT_EQ(dlg_._get_nPosition(), 4);
  EXPECT_EQ(stores_.mapSettings["Position"], 4);
  // The save keeps the window's own size (its template is below the
  // minimum), the load applies it.
  EXPECT_EQ(view_.rectWindow, (VantrelRect{0, 319, 400, 100}));
  EXPECT_EQ(dlg_._get_bAnimate(), 1);
  // A new start finds the toolbar there.
  FakeView view2;
  FakeLauncher launcher2;
  CVantrelDlg dlg2(&view2, &launcher2, &stores_, &stores_);
  dlg2.OnInitDialog();
  EXPECT_EQ(view2.rectWindow, (VantrelRect{0, 319, 400, 100}));
}

TEST_F(PlaceTest, PropertiesCentreWithAutoHideGoesToBottomCentre) {
  stores_.mapSettings["AutoHide"] = 1;
  Init();
  view_.nPropertiesAnswer = IDOK;
  view_.propertiesResult = {5, 0, 1, 0};
  dlg_.SendMessage(WM_COMMAND, kCmdProperties, 0);
  EXPECT_EQ(dlg_._get_nPosition(), 2);
  EXPECT_EQ(stores_.mapSettings["Position"], 2);
  EXPECT_EQ(view_.rectWindow, (VantrelRect{312, 638, 400, 100}));
}

TEST_F(PlaceTest, PropertiesCancelAndNoChoiceChangeNothing) {
  Init();
  stores_.vSettingWrites.clear();
  const VantrelRect rectBefore = view_.rectWindow;
  dlg_.SendMessage(WM_COMMAND, kCmdProperties, 0);  // Cancel
  EXPECT_TRUE(stores_.vSettingWrites.empty());
  EXPECT_EQ(view_.rectWindow, rectBefore);
  EXPECT_EQ(dlg_._get_nPosition(), 3);
  // OK without a checked button: no place is chosen, nothing moves.
  view_.nPropertiesAnswer = IDOK;
  view_.propertiesResult = {0, 0, 0, 0};
  dlg_.SendMessage(WM_COMMAND, kCmdProperties, 0);
  EXPECT_EQ(stores_.mapSettings.count("Position"), 0u);
  // The save and load keep the place and the window's own size.
  EXPECT_EQ(view_.rectWindow, (VantrelRect{624, 638, 400, 100}));
  EXPECT_EQ(dlg_._get_nPosition(), 3);
}

// ---------------------------------------------------------------------------
// The logo link.

TEST_F(PlaceTest, LinkCursorOnlyOnEnteringAndLeaving) {
  Init();
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(251, 29));
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(300, 5));
  EXPECT_EQ(view_.nLinkCursorCalls, 1);
  EXPECT_TRUE(view_.bLinkCursor);
  EXPECT_EQ(dlg_._get_bOverLink(), 1);
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(300, 30));
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(250, 5));
  EXPECT_EQ(view_.nLinkCursorCalls, 2);
  EXPECT_FALSE(view_.bLinkCursor);
  EXPECT_EQ(dlg_._get_bOverLink(), 0);
}

TEST_F(PlaceTest, SolutionLinkFailureIsReported) {
  Init();
  dlg_.SendMessage(WM_COMMAND, kIdcTitle, 0);
  EXPECT_EQ(launcher_.vOpens, Names{"https://solutions.example/"});
  EXPECT_TRUE(view_.vMessageBoxes.empty());
  launcher_.nShellOpenResult = 2;
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(300, 5));
  dlg_.SendMessage(WM_LBUTTONDOWN, 1, MakePointParam(300, 5));
  EXPECT_EQ(launcher_.vOpens.size(), 2u);
  ASSERT_EQ(view_.vMessageBoxes.size(), 1u);
  EXPECT_NE(view_.vMessageBoxes[0].find("https://solutions.example/"), std::string::npos);
  EXPECT_NE(view_.vMessageBoxes[0].find("|Lumora Toolbar|48"), std::string::npos);
}

}  // namespace

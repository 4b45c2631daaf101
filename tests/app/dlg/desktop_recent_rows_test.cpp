// The desktop's own recent documents on the "Recent Documents" tab: after
// the suite's entries, only what they do not name, only once the window
// has been drawn, opened by the tab's rules, hidden (never removed) by the
// context menu, and switched off by the setting "ShowDesktopRecent".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/vantreldlg.h"
#include "fakes.h"

using namespace corvane::vantrel;

namespace {

using corvane::platform::DesktopRecentFile;
using corvane::platform::RecentSource;
using Slots = std::vector<std::string>;

// A desktop list set by the test.
class FakeDesktopRecent : public corvane::platform::IDesktopRecentSource {
 public:
  void vStart(std::function<void()> fn) override {
    ++nStarts;
    fnChanged = std::move(fn);
  }
  std::vector<DesktopRecentFile> vSnapshot() override { return vFiles; }
  int nStarts = 0;
  std::function<void()> fnChanged;
  std::vector<DesktopRecentFile> vFiles;
};

DesktopRecentFile Doc(const char* szPath, int64_t nTime, std::vector<std::string> vApps = {},
                      RecentSource source = RecentSource::kXbel) {
  DesktopRecentFile f;
  f.strPath = szPath;
  f.nTimeUs = nTime;
  f.source = source;
  f.vApps = std::move(vApps);
  return f;
}

class DesktopRowsTest : public ::testing::Test {
 protected:
  DesktopRowsTest() {
    view_.bDeferPaint = true;
    // Most recent first: a.txt is shown last of the suite's rows.
    stores_.vLists[kListRecentDocs] = {"gedit|/d/a.txt", "/d/b.txt"};
    desktop_.vFiles = {Doc("/d/new.txt", 300, {"gedit", "Files"}), Doc("/d/a.txt", 200),
                       Doc("/d/old", 100, {"kate"}, RecentSource::kKde)};
    dlg_._set_pDesktopRecent(&desktop_);
  }
  void SelectTab(int32_t nTab) {
    view_.nCurTab = nTab;
    VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
    dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
  }
  intptr_t Notify(uintptr_t nId, int32_t nCode) {
    VantrelNotifyHeader hdr{0, nId, nCode};
    return dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
  }
  void Select(const std::string& strEntry) {
    const auto& v = dlg_._get_rowData();
    auto it = std::find(v.begin(), v.end(), strEntry);
    ASSERT_NE(it, v.end()) << strEntry;
    view_.nSelected = static_cast<int32_t>(it - v.begin());
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> v;
    for (const VantrelRow& row : view_.vRows) v.push_back(row.strTitle);
    return v;
  }
  // Started, drawn and on the documents tab.
  void Open() {
    dlg_.OnInitDialog();
    view_.Paint();
    SelectTab(kListRecentDocs);
  }

  FakeView view_;
  FakeLauncher launcher_;
  FakeStores stores_;
  FakeDesktopRecent desktop_;
  CVantrelDlg dlg_{&view_, &launcher_, &stores_, &stores_};
};

TEST_F(DesktopRowsTest, ShownAfterTheSuitesEntriesOnlyOnceDrawnAndOnlyOnTheDocumentsTab) {
  dlg_.OnInitDialog();
  SelectTab(kListRecentDocs);
  // Not drawn yet: the suite's rows only, nothing started.
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt"}));
  EXPECT_EQ(desktop_.nStarts, 0);
  view_.Paint();
  EXPECT_EQ(desktop_.nStarts, 1);
  SelectTab(kListRecentDocs);
  // The suite's rows as ever, then the desktop's newest first, without
  // a.txt, which the suite names already.
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt", "/d/new.txt", "/d/old"}));
  // The tab's titles; a name without an extension keeps its name.
  EXPECT_EQ(Titles(), (Slots{"b", "a", "new", "old"}));
  EXPECT_TRUE(dlg_.IsDesktopRow(2));
  EXPECT_FALSE(dlg_.IsDesktopRow(1));
  SelectTab(kListRecentApps);
  EXPECT_TRUE(dlg_._get_rowData().empty());
  EXPECT_FALSE(dlg_.IsDesktopRow(0));
  SelectTab(kListRecentDocs);
  EXPECT_EQ(desktop_.nStarts, 1);
}

TEST_F(DesktopRowsTest, AChangeRefillsOnlyTheDocumentsTabAndRequestsCollapse) {
  dlg_.OnInitDialog();
  view_.Paint();
  ASSERT_TRUE(desktop_.fnChanged);
  desktop_.fnChanged();
  desktop_.fnChanged();  // still pending: collapses
  ASSERT_EQ(view_.vPosts.size(), 1u);
  EXPECT_EQ(view_.vPosts[0], std::make_pair(WM_VANTREL_REFRESH, kRefreshDesktopRecent));
  // On the applications tab the message does nothing.
  const int nFills = view_.nDeleteAll;
  dlg_.SendMessage(WM_VANTREL_REFRESH, kRefreshDesktopRecent, 0);
  EXPECT_EQ(view_.nDeleteAll, nFills);
  SelectTab(kListRecentDocs);
  desktop_.vFiles.insert(desktop_.vFiles.begin(), Doc("/d/newest.odt", 400));
  desktop_.fnChanged();
  ASSERT_EQ(view_.vPosts.size(), 2u);
  dlg_.SendMessage(WM_VANTREL_REFRESH, kRefreshDesktopRecent, 0);
  EXPECT_EQ(dlg_._get_rowData(),
            (Slots{"/d/b.txt", "gedit|/d/a.txt", "/d/newest.odt", "/d/new.txt", "/d/old"}));
}

TEST_F(DesktopRowsTest, OpeningOneOpensItAndAddsItToTheSuitesList) {
  Open();
  Select("/d/new.txt");
  Notify(kIdcList, NM_DBLCLK);
  EXPECT_EQ(launcher_.vOpens, (Slots{"\"/d/new.txt\""}));
  EXPECT_EQ(stores_.vCalls, (Slots{"AddRecentDoc /d/new.txt"}));
  EXPECT_EQ(stores_.vLists[kListRecentDocs], (Slots{"/d/new.txt", "gedit|/d/a.txt", "/d/b.txt"}));
  // Now one of the suite's rows (the most recent, last), and not twice.
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt", "/d/new.txt", "/d/old"}));
  EXPECT_FALSE(dlg_.IsDesktopRow(2));
  EXPECT_TRUE(dlg_.IsDesktopRow(3));
}

TEST_F(DesktopRowsTest, APathWithABarIsOpenedWhole) {
  desktop_.vFiles = {Doc("/d/x|y.txt", 5)};
  Open();
  Select("|/d/x|y.txt");
  Notify(kIdcList, NM_DBLCLK);
  EXPECT_EQ(launcher_.vOpens, (Slots{"/d/x|y.txt"}));
  EXPECT_EQ(stores_.vLists[kListRecentDocs].front(), "|/d/x|y.txt");
  // The suite's entry names it now: no second row.
  EXPECT_EQ(std::count(dlg_._get_rowData().begin(), dlg_._get_rowData().end(), "|/d/x|y.txt"), 1);
}

TEST_F(DesktopRowsTest, TheMenuOnlyHidesOneAndSaysSoUntilTheDesktopUsesItAgain) {
  Open();
  Select("/d/new.txt");
  Notify(kIdcList, NM_RCLICK);
  Select("/d/b.txt");
  Notify(kIdcList, NM_RCLICK);
  ASSERT_EQ(view_.vMenus.size(), 2u);
  EXPECT_EQ(view_.vMenus[0][1], (VantrelMenuItem{kCmdRemoveLink, kHideDesktopRecentItem}));
  EXPECT_EQ(view_.vMenus[1][1], (VantrelMenuItem{kCmdRemoveLink, "Remove link"}));

  Select("/d/new.txt");
  dlg_.SendMessage(WM_COMMAND, kCmdRemoveLink, 0);
  EXPECT_TRUE(stores_.vCalls.empty()) << stores_.vCalls[0];
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt", "/d/old"}));
  SelectTab(kListRecentDocs);
  EXPECT_EQ(dlg_._get_rowData().size(), 3u);
  // Opened again on the desktop (a newer record): shown again.
  desktop_.vFiles[0].nTimeUs = 301;
  SelectTab(kListRecentDocs);
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt", "/d/new.txt", "/d/old"}));
}

TEST_F(DesktopRowsTest, EditingOneHidesItAndAddsTheEditedEntry) {
  Open();
  Select("/d/old");
  view_.bItemFieldsUnchanged = false;
  view_.itemResult = {"/d/old", "Old notes", kListRecentDocs, 254};
  dlg_.SendMessage(WM_COMMAND, kCmdItemProperties, 0);
  EXPECT_EQ(stores_.vCalls, (Slots{"AddRecentDoc /d/old|Old notes"}));
  EXPECT_EQ(dlg_._get_rowData(),
            (Slots{"/d/b.txt", "gedit|/d/a.txt", "/d/old|Old notes", "/d/new.txt"}));
}

TEST_F(DesktopRowsTest, TooltipSaysWhereTheRowComesFrom) {
  Open();
  struct Case {
    const char* szEntry;
    std::string strTip;
  } cases[] = {
      {"/d/new.txt", "/d/new.txt --- from the desktop's recent files, opened with gedit, Files"},
      {"/d/old", "/d/old --- from the desktop's recent files (KDE), opened with kate"},
      {"gedit|/d/a.txt", "gedit --- /d/a.txt"},
  };
  for (const Case& c : cases) {
    Select(c.szEntry);
    view_.nHitRow = view_.nSelected;
    VantrelToolTipTextA info;
    info.hdr = {0, kIdcList, TTN_GETDISPINFOA};
    EXPECT_EQ(dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&info.hdr)), 1);
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::string(info.lpszText), c.strTip);
  }
}

TEST_F(DesktopRowsTest, SettingZeroHidesThemAndNeverStartsTheSource) {
  stores_.mapSettings[kShowDesktopRecentValue] = 0;
  Open();
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt"}));
  EXPECT_EQ(desktop_.nStarts, 0);
  // Turned on (by corvane-reg): the next fill starts it and shows them.
  stores_.mapSettings[kShowDesktopRecentValue] = 1;
  SelectTab(kListRecentDocs);
  EXPECT_EQ(desktop_.nStarts, 1);
  EXPECT_EQ(dlg_._get_rowData().size(), 4u);
}

TEST_F(DesktopRowsTest, ThePropertiesDialogShowsAndStoresTheSetting) {
  stores_.mapSettings["ExpertMode"] = 1;
  Open();
  view_.nPropertiesAnswer = IDOK;
  view_.propertiesResult.nPosition = 3;
  view_.propertiesResult.bShowDesktopRecent = 0;
  dlg_.SendMessage(WM_COMMAND, kCmdProperties, 0);
  ASSERT_EQ(view_.vPropertiesDialogs.size(), 1u);
  EXPECT_EQ(view_.vPropertiesDialogs[0].bShowDesktopRecent, 1);  // absent: on
  EXPECT_EQ(stores_.mapSettings[kShowDesktopRecentValue], 0);
  EXPECT_EQ(dlg_._get_rowData(), (Slots{"/d/b.txt", "gedit|/d/a.txt"}));
  view_.propertiesResult.bShowDesktopRecent = 1;
  dlg_.SendMessage(WM_COMMAND, kCmdProperties, 0);
  EXPECT_EQ(view_.vPropertiesDialogs[1].bShowDesktopRecent, 0);
  EXPECT_EQ(stores_.mapSettings[kShowDesktopRecentValue], 1);
  EXPECT_EQ(dlg_._get_rowData().size(), 4u);
}

}  // namespace

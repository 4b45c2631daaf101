// The tool window's logic driven by messages, with a fake view, launcher
// and stores (fakes.h), plus a few checks against the real list store.
#include "app/vantreldlg.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/local_program.h"
#include "fakes.h"
#include "platform/registry.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

using Slots = std::vector<std::string>;

namespace {

// The fixture shares one fake view, launcher and store set for tests that need a single window.
// The same FakeStores object is passed as both store arguments. Tests that need a fresh setup for
// each case build their own locals instead.
class DlgTest : public ::testing::Test {
 protected:
  // Initialises the window with the given lists and settings.
  void Init(bool bExpert = false) {
    // Expert mode must be in the settings before OnInitDialog, because the window takes its
    // settings there.
    if (bExpert) stores_.mapSettings["ExpertMode"] = 1;
    dlg_.OnInitDialog();
  }
  // The view's current tab is set before the change notification, because the header carries only
  // the control id and the code and not the chosen tab.
  void SelectTab(int32_t nTab) {
    view_.nCurTab = nTab;
    VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
    dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
  }
  // Selects the row showing the entry; fails the test when none does.
  void SelectEntry(const std::string& strEntry) {
    // The entry is looked up in the window's row data rather than in the view's titles, so the
    // index found is the row the window will launch or edit.
    const auto& v = dlg_._get_rowData();
    auto it = std::find(v.begin(), v.end(), strEntry);
    ASSERT_NE(it, v.end()) << strEntry;
    view_.nSelected = static_cast<int32_t>(it - v.begin());
  }
  // Returns the window's answer to the notification, which the tooltip checks read.
  intptr_t Notify(uintptr_t nId, int32_t nCode) {
    VantrelNotifyHeader hdr{0, nId, nCode};
    return dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
  }
  // A command carries its id in the first parameter and nothing in the second.
  void Command(uint32_t nId) { dlg_.SendMessage(WM_COMMAND, nId, 0); }

  FakeView view_;
  FakeLauncher launcher_;
  FakeStores stores_;
  // Members are built in declaration order, so the fakes exist before the window that keeps
  // pointers to them.
  CVantrelDlg dlg_{&view_, &launcher_, &stores_, &stores_};
};

// Each case builds its own fakes, so the expert flag of one case cannot leak into the next. Normal
// mode gives two tabs, and expert mode adds the favourites tab.
TEST_F(DlgTest, InitialisationWritesAutostartPlacesAndFills) {
  struct Case {
    bool bExpert;
    Slots vTabs;
  } cases[] = {
      {false, {"Recent Applications", "Recent Documents"}},
      {true, {"Recent Applications", "Recent Documents", "Favorites"}},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    stores.vLists[0] = {"C:\\Apps\\calc.exe|Calculator"};
    if (c.bExpert) stores.mapSettings["ExpertMode"] = 1;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(view.vTabs, c.vTabs);
    // At start the autostart value holds the bare program path, without the "-auto" that the exit
    // question writes later.
    EXPECT_EQ(stores.mapStartup[kStartupValueName], "/opt/corvane/bin/vantrel");
    EXPECT_EQ(stores.nTrayIcons, 1);
    // Position code 3 on a 1024 x 768 screen for a 400 x 100 window.
    EXPECT_EQ(view.rectWindow, (VantrelRect{624, 638, 400, 100}));
    // The expected rectangle puts x at 1024 - 400 = 624, so the window's right edge meets the
    // screen's right edge. The window is then shown, marked visible, and starts with auto-hide
    // off.
    EXPECT_TRUE(view.bShown);
    EXPECT_EQ(dlg._get_bVisible(), 1);
    EXPECT_EQ(dlg._get_nAutoHide(), 0);
    // One slot gives one row, titled by the part after "|".
    ASSERT_EQ(view.vRows.size(), 1u);
    EXPECT_EQ(view.vRows[0].strTitle, "Calculator");
  }
}

// With the start flagged as automatic and Visible saved as 0, OnInitDialog neither shows the
// window nor marks it visible.
TEST_F(DlgTest, AutomaticStartStaysHiddenWhenSavedHidden) {
  dlg_._set_bAutoStart(1);
  stores_.mapSettings["Visible"] = 0;
  Init();
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  EXPECT_FALSE(view_.bShown);
}

// Rows come out in reverse slot order, so slot 0 is the bottom row. A program is titled by its
// name without directory and extension, for example "runme" from "D:\\Tools\\runme.exe /fast". An
// entry with no separator, such as "calc.exe" or "readme", keeps its whole text. On the documents
// tab the document part gives the name: "plan" from "notepad.exe|C:\\Docs\\plan.txt".
TEST_F(DlgTest, ListFillingTitlesOrderAndIcons) {
  struct Case {
    int32_t nTab;
    Slots vSlots;
    // Rows top to bottom: title, application column, icon path.
    std::vector<std::array<std::string, 3>> vRows;
  } cases[] = {
      {0,
       {"C:\\Apps\\calc.exe|Calculator", "C:\\Docs\\a.txt"},
       {{"C:\\Docs\\a.txt", "C:\\Docs\\a.txt", "C:\\Docs\\a.txt"},
        {"Calculator", "C:\\Apps\\calc.exe", "C:\\Apps\\calc.exe"}}},
      {0,
       {"D:\\Tools\\runme.exe", "D:\\Tools\\runme.exe /fast", "calc.exe"},
       {{"calc.exe", "calc.exe", "calc.exe"},
        {"runme", "D:\\Tools\\runme.exe /fast", "D:\\Tools\\runme.exe"},
        {"runme", "D:\\Tools\\runme.exe", "D:\\Tools\\runme.exe"}}},
      // No "." after the last "\": an empty title. A ".cmd" cuts the icon path.
      {0,
       {"C:\\Tools.exe\\prog", "", "C:\\Tools\\build.cmd -x"},
       {{"C:\\Tools\\build.cmd -x", "C:\\Tools\\build.cmd -x", "C:\\Tools\\build.cmd"},
        {"", "C:\\Tools.exe\\prog", "C:\\Tools.exe"}}},
      {1,
       {"notepad.exe|C:\\Docs\\plan.txt", "C:\\Docs\\report.doc", "readme"},
       {{"readme", "readme", "readme"},
        {"report", "C:\\Docs\\report.doc", "C:\\Docs\\report.doc"},
        {"plan", "notepad.exe", "notepad.exe"}}},
      {2,
       {"/usr/bin/tool.exe", "/home/u/notes.txt|My notes"},
       {{"My notes", "/home/u/notes.txt", "/home/u/notes.txt"},
        {"tool", "/usr/bin/tool.exe", "/usr/bin/tool.exe"}}},
  };
  // Each case gets a fresh window, so icon indexes start from an empty lookup record every time.
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    // Only the tab under test is filled, so every row comes from these slots.
    stores.vLists[c.nTab] = c.vSlots;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = c.nTab;
    VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
    // The empty slot in the third case makes no row, which is why three slots give two rows there.
    ASSERT_EQ(view.vRows.size(), c.vRows.size()) << c.vSlots[0];
    for (size_t i = 0; i < c.vRows.size(); ++i) {
      EXPECT_EQ(view.vRows[i].strTitle, c.vRows[i][0]) << c.vSlots[0] << " row " << i;
      EXPECT_EQ(view.vRows[i].strApplication, c.vRows[i][1]) << c.vSlots[0] << " row " << i;
      // The row's icon index is a position in the store's record of icon lookups. For
      // "D:\\Tools\\runme.exe /fast" the lookup is cut after the extension to
      // "D:\\Tools\\runme.exe", and ".cmd" is cut the same way.
      EXPECT_EQ(stores.vIconPaths.at(view.vRows[i].nIcon), c.vRows[i][2]);
    }
    // Row data and view rows stay the same length, because skipped slots have no row data either.
    EXPECT_EQ(dlg._get_rowData().size(), c.vRows.size());
  }
}

// A selection of -1 names no list, so the window stays on tab 1 instead of switching.
TEST_F(DlgTest, TabSelectionOutsideTheListsKeepsTheTab) {
  Init();
  SelectTab(1);
  EXPECT_EQ(dlg_._get_nCurTab(), 1);
  SelectTab(-1);
  EXPECT_EQ(dlg_._get_nCurTab(), 1);
}

// On tab 0 a program's left part is run and a document is opened. On tab 1 a lone document is
// opened quoted, while "|doc" is opened as it stands. A viewer on the left is run with the
// document added: quoted when the document has blanks, put in place of the first "%s", or left
// unquoted when it already holds quotes. On tab 2 marked programs are run with their arguments,
// and a titled document is run as "left right".
TEST_F(DlgTest, LaunchRulesByTab) {
  struct Case {
    int32_t nTab;
    std::string strEntry;
    Slots vRuns;
    Slots vOpens;
  } cases[] = {
      {0, "C:\\Tools\\calc.exe|Calculator", {"C:\\Tools\\calc.exe"}, {}},
      {0, "\"/opt/my tools/rec.exe\" -a \"b c\"|Rec", {"\"/opt/my tools/rec.exe\" -a \"b c\""}, {}},
      {0, "C:\\Docs\\plan.txt|Plan", {}, {"C:\\Docs\\plan.txt"}},
      {1, "C:\\Docs\\plan.txt", {}, {"\"C:\\Docs\\plan.txt\""}},
      {1, "|C:\\Docs\\plan.txt", {}, {"C:\\Docs\\plan.txt"}},
      {1, "notepad.exe|C:\\My Docs\\plan.txt", {"notepad.exe \"C:\\My Docs\\plan.txt\""}, {}},
      {1, "notepad.exe %s|C:\\My Docs\\plan.txt", {"notepad.exe C:\\My Docs\\plan.txt"}, {}},
      // The template is not a format: only the first "%s" is replaced.
      {1, "viewer %d %s %n %s 100%|x y", {"viewer %d x y %n %s 100%"}, {}},
      {1, "viewer|C:\\a \"b\".txt", {"viewer C:\\a \"b\".txt"}, {}},
      {1, "viewer|plain.txt", {"viewer plain.txt"}, {}},
      {2, "C:\\Tools\\tool.bat|Build", {"C:\\Tools\\tool.bat"}, {}},
      {2, "C:\\Tools\\x.EXE -v|X", {"C:\\Tools\\x.EXE -v"}, {}},
      {2, "C:\\Docs\\report.doc|Report", {"C:\\Docs\\report.doc Report"}, {}},
      {2, "C:\\Docs\\report.doc", {}, {"C:\\Docs\\report.doc"}},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    // The entry sits between an older and a newer slot, so the move to slot 0 on launch can be
    // seen.
    stores.vLists[c.nTab] = {"older|x", c.strEntry, "newest|y"};
    Slots vBefore = stores.vLists[c.nTab];
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = c.nTab;
    VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
    view.nSelected = 1;  // rows: newest, entry, older (reverse slot order)
    // The row mapping is checked before the launch is judged, because a wrong mapping would launch
    // a neighbouring entry.
    ASSERT_EQ(dlg._get_rowData()[1], c.strEntry);
    VantrelNotifyHeader dbl{0, kIdcList, NM_DBLCLK};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&dbl));
    EXPECT_EQ(launcher.vRuns, c.vRuns) << c.strEntry;
    EXPECT_EQ(launcher.vOpens, c.vOpens) << c.strEntry;
    // Favourites keep their order on launch. On the other tabs the launched entry becomes slot 0
    // and, with rows in reverse slot order, the last row.
    if (c.nTab == 2) {
      EXPECT_EQ(stores.vLists[2], vBefore) << "a launch leaves the favourites as they are";
    } else {
      EXPECT_EQ(stores.vLists[c.nTab][0], c.strEntry) << "moved to the front";
      EXPECT_EQ(dlg._get_rowData().back(), c.strEntry) << "and shown last";
    }
  }
}

// A report reads "row|caption|text". On tabs 0 and 1 the launched entry has already moved to the
// front, which is row 2 of three. On tab 2 it stays in row 1. A gone item adds " (not found)" to
// the text.
TEST_F(DlgTest, FailedLaunchesAreReportedAtTheirRowAndTheToolbarGoesOn) {
  struct Case {
    int32_t nTab;
    std::string strEntry;
    int32_t nRunResult;     // -1: the program runs
    int32_t nOpenResult;    // the desktop opener's answer
    bool bMissing;          // the item is gone
    std::string strReport;  // "" : no report
  } cases[] = {
      {0, "/opt/a/calc.exe|Calc", -1, 0, false, ""},
      {0, "/opt/a/calc.exe|Calc", 2, 0, false, "2|Lumora Toolbar|Could not start /opt/a/calc.exe"},
      {0, "/opt/a/calc.exe|Calc", 193, 0, true,
       "2|Lumora Toolbar|Could not start /opt/a/calc.exe (not found)"},
      // A program that runs and ends with another status is no failure.
      {0, "/opt/a/calc.exe|Calc", 1, 0, false, ""},
      {1, "/home/u/plan.txt", -1, 31, false,
       "2|Lumora Toolbar|Could not open \"/home/u/plan.txt\""},
      // The opener was started, but the document is gone: that is told.
      {1, "/home/u/plan.txt", -1, 0, true,
       "2|Lumora Toolbar|Could not open /home/u/plan.txt (not found)"},
      {1, "viewer|/home/u/gone.txt", 2, 0, false,
       "2|Lumora Toolbar|Could not start viewer /home/u/gone.txt"},
      // Favourites stay where they are: the entry is the middle row.
      {2, "/opt/a/tool.bat|Build", 5, 0, false, "1|Lumora Toolbar|Could not start /opt/a/tool.bat"},
      {2, "/home/u/report.odt", -1, 2, true,
       "1|Lumora Toolbar|Could not open /home/u/report.odt (not found)"},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    // The fake launcher's answers decide whether the start or the open counts as failed.
    launcher.nRunResult = c.nRunResult;
    launcher.nShellOpenResult = c.nOpenResult;
    std::string strLeft, strRight;
    CVantrelDlg::SplitEntry(c.strEntry, &strLeft, &strRight);
    // The left part and the document part are both marked gone, so the window finds the item
    // missing whichever part it checks.
    if (c.bMissing) stores.setMissing = {strLeft, strRight.empty() ? strLeft : strRight};
    stores.vLists[c.nTab] = {"older|x", c.strEntry, "newest|y"};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = c.nTab;
    VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
    view.nSelected = 1;
    VantrelNotifyHeader dbl{0, kIdcList, NM_DBLCLK};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&dbl));
    // At most one report is made for each launch, and none when it succeeds.
    EXPECT_EQ(view.vReports, c.strReport.empty() ? Slots{} : Slots{c.strReport}) << c.strEntry;
    // Failures go only to the view's report list: no modal box appears and the dialog does not
    // end.
    EXPECT_TRUE(view.vMessageBoxes.empty()) << "never a modal box";
    EXPECT_TRUE(view.vEndResults.empty()) << "the toolbar keeps running";
  }
}

TEST_F(DlgTest, MissingItemsShowGreyedWithNotFoundTip) {
  // Rows are Gone then There, and on the documents tab gone.txt then kept.txt, because rows
  // reverse the slot order.
  stores_.vLists[0] = {"/usr/bin/there|There", "/opt/gone/prog --flag|Gone"};
  stores_.vLists[1] = {"/home/u/kept.txt", "viewer|/home/u/gone.txt"};
  // For an application, missing is judged by the whole left part with its arguments. For
  // "viewer|doc" it is judged by the document.
  stores_.setMissing = {"/opt/gone/prog --flag", "/home/u/gone.txt"};
  Init();
  // Rows: Gone, There (reverse slot order).
  ASSERT_EQ(view_.vRows.size(), 2u);
  EXPECT_TRUE(view_.vRows[0].bMissing);
  EXPECT_FALSE(view_.vRows[1].bMissing);
  // Programs get their icon by the program rules, documents by name.
  EXPECT_EQ(stores_.vProgramIconPaths, (Slots{"/usr/bin/there", "/opt/gone/prog --flag"}));
  // The tip for the row under the cursor (nHitRow) reads "left --- right". " (not found)" is
  // appended when the item is gone.
  VantrelToolTipTextA a;
  a.hdr = {0, kIdcList, TTN_GETDISPINFOA};
  view_.nHitRow = 0;
  dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&a));
  ASSERT_NE(a.lpszText, nullptr);
  EXPECT_STREQ(a.lpszText, "/opt/gone/prog --flag --- Gone (not found)");
  view_.nHitRow = 1;
  dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&a));
  EXPECT_STREQ(a.lpszText, "/usr/bin/there --- There");

  // The record is cleared so the documents tab can be shown to make no program icon lookups of its
  // own.
  stores_.vProgramIconPaths.clear();
  SelectTab(1);
  ASSERT_EQ(view_.vRows.size(), 2u);
  EXPECT_TRUE(view_.vRows[0].bMissing) << "the document of viewer|doc is gone";
  EXPECT_FALSE(view_.vRows[1].bMissing);
  EXPECT_TRUE(stores_.vProgramIconPaths.empty()) << "documents keep the icon by name";
}

// With no row selected, neither Open nor a double click launches anything. Once row 0 is selected,
// Open runs the program part.
TEST_F(DlgTest, OpenCommandLaunchesAndNothingHappensWithoutSelection) {
  stores_.vLists[0] = {"C:\\Tools\\calc.exe|Calculator"};
  Init();
  Command(kCmdOpen);
  Notify(kIdcList, NM_DBLCLK);
  EXPECT_TRUE(launcher_.vRuns.empty());
  view_.nSelected = 0;
  Command(kCmdOpen);
  EXPECT_EQ(launcher_.vRuns, Slots{"C:\\Tools\\calc.exe"});
}

// Each tab's remove goes to its own store call with the whole entry text. The list is then read
// again, so the rows, the row data and the store all keep only "keep|K".
TEST_F(DlgTest, RemoveOnEveryTab) {
  struct Case {
    int32_t nTab;
    std::string strEntry;
    std::string strCall;
  } cases[] = {
      {0, "C:\\Tools\\calc.exe|Calculator", "RemoveRecentApp C:\\Tools\\calc.exe|Calculator"},
      {1, "notepad.exe|C:\\Docs\\a.txt", "RemoveRecentDoc notepad.exe|C:\\Docs\\a.txt"},
      {2, "C:\\Docs\\a.txt|A", "RemoveFavorite C:\\Docs\\a.txt|A"},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    stores.vLists[c.nTab] = {"keep|K", c.strEntry};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = c.nTab;
    VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
    view.nSelected = 0;  // the older entry shows first
    dlg.SendMessage(WM_COMMAND, kCmdRemoveLink, 0);
    EXPECT_EQ(stores.vCalls, Slots{c.strCall});
    EXPECT_EQ(stores.vLists[c.nTab], Slots{"keep|K"});
    EXPECT_EQ(dlg._get_rowData(), Slots{"keep|K"});
    ASSERT_EQ(view.vRows.size(), 1u);
    EXPECT_EQ(view.vRows[0].strTitle, "K");
  }
}

// Without a selection the remove command makes no store call and the list stays as it was.
TEST_F(DlgTest, RemoveWithoutSelectionChangesNothing) {
  stores_.vLists[0] = {"a.exe|A"};
  Init();
  Command(kCmdRemoveLink);
  EXPECT_TRUE(stores_.vCalls.empty());
  EXPECT_EQ(stores_.vLists[0], Slots{"a.exe|A"});
}

// Add opens an empty dialog of type 2, the favourites list, even while the documents tab is shown.
// The answer is stored as "path|title".
TEST_F(DlgTest, AddGoesToFavoritesWhateverTab) {
  Init(true);
  SelectTab(1);
  view_.bItemFieldsUnchanged = false;
  view_.itemResult = {"C:\\x.exe", "X", 2};
  Command(kCmdAddEntry);
  ASSERT_EQ(view_.vItemDialogs.size(), 1u);
  EXPECT_EQ(view_.vItemDialogs[0].strPath, "");
  EXPECT_EQ(view_.vItemDialogs[0].nType, 2);
  EXPECT_EQ(stores_.vLists[2], Slots{"C:\\x.exe|X"});

  // A cancelled dialog stores nothing, even though the fake carries a new result.
  view_.nItemDialogAnswer = IDCANCEL;
  view_.itemResult = {"C:\\y.exe", "Y", 2};
  Command(kCmdAddEntry);
  EXPECT_EQ(stores_.vLists[2], Slots{"C:\\x.exe|X"});
}

// Properties on a documents entry gives the dialog the left part as path, the right part as title,
// and type 1. An OK with unchanged fields still moves the entry to slot 0.
TEST_F(DlgTest, EditUnchangedOnDocumentsMovesEntryToFront) {
  stores_.vLists[1] = {"newer.txt", "notepad.exe|C:\\Docs\\plan.txt"};
  Init();
  SelectTab(1);
  SelectEntry("notepad.exe|C:\\Docs\\plan.txt");
  Command(kCmdItemProperties);
  ASSERT_EQ(view_.vItemDialogs.size(), 1u);
  EXPECT_EQ(view_.vItemDialogs[0].strPath, "notepad.exe");
  EXPECT_EQ(view_.vItemDialogs[0].strTitle, "C:\\Docs\\plan.txt");
  EXPECT_EQ(view_.vItemDialogs[0].nType, 1);
  EXPECT_EQ(stores_.vLists[1], (Slots{"notepad.exe|C:\\Docs\\plan.txt", "newer.txt"}));
}

// Cancel makes no store call. OK with a changed title replaces the entry where it stands.
TEST_F(DlgTest, EditChangesTitleAndCancelKeepsEntry) {
  stores_.vLists[0] = {"C:\\Tools\\calc.exe|Calculator"};
  Init();
  view_.nSelected = 0;
  view_.nItemDialogAnswer = IDCANCEL;
  Command(kCmdItemProperties);
  EXPECT_TRUE(stores_.vCalls.empty());
  view_.nItemDialogAnswer = IDOK;
  view_.bItemFieldsUnchanged = false;
  view_.itemResult = {"C:\\Tools\\calc.exe", "Calc", 0};
  Command(kCmdItemProperties);
  EXPECT_EQ(stores_.vLists[0], Slots{"C:\\Tools\\calc.exe|Calc"});
}

// Entries written by other programs may be longer than the dialog's fields
// (or than the list keeps): the dialog gets a bounded copy and an entry is
// never removed to be stored again cut short.
TEST_F(DlgTest, EditOfOverlongEntryNeverTruncates) {
  // 6 + 294 = 300 characters of path, longer than the 254 characters the dialog is given.
  const std::string strLongPath = "/data/" + std::string(294, 'p');
  const std::string strLongEntry = strLongPath + "|" + std::string(20, 't');
  stores_.vLists[0] = {strLongEntry};
  Init();
  view_.nSelected = 0;
  Command(kCmdItemProperties);
  ASSERT_EQ(view_.vItemDialogs.size(), 1u);
  // The dialog gets a copy cut to 254 characters. The default unchanged answer leaves the stored
  // entry whole and makes no remove call.
  EXPECT_EQ(view_.vItemDialogs[0].strPath.size(), 254u);
  EXPECT_EQ(stores_.vLists[0], Slots{strLongEntry});
  EXPECT_TRUE(stores_.vCalls.empty());

  // A new, shorter path that fits is taken.
  view_.bItemFieldsUnchanged = false;
  // With changed fields the short path fits, so it replaces the overlong entry.
  view_.itemResult = {"/short/tool.exe", std::string(20, 't'), 0};
  Command(kCmdItemProperties);
  EXPECT_EQ(stores_.vLists[0], Slots{"/short/tool.exe|" + std::string(20, 't')});
}

// A menu is built from up to three parts in this order: entry items when a row is selected, expert
// items in expert mode, and the window items always. {0, ""} is a separator.
TEST_F(DlgTest, ContextMenuItems) {
  using Items = std::vector<VantrelMenuItem>;
  const Items kWindowItems = {{1000, "Hide Toolbar"}, {1004, "Exit Toolbar"}};
  const Items kExpertItems = {
      {1001, "List View"},     {0, ""}, {1003, "Add New Toolbar Entry..."}, {0, ""},
      {1009, "Properties..."}, {0, ""}};
  // Joins the parts in the order the menu shows them.
  auto Concat = [](std::initializer_list<Items> parts) {
    Items v;
    for (const Items& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  // The Open item names the program part on tab 0 and the document part on tab 1.
  auto EntryItems = [](const std::string& strOpen) {
    return Items{{1014, strOpen}, {1002, "Remove link"}, {1005, "Item Properties..."}, {0, ""}};
  };
  struct Case {
    bool bExpert;
    int32_t nTab;
    bool bSelected;
    Items vExpected;
  } cases[] = {
      {false, 0, false, kWindowItems},
      {false, 0, true, Concat({EntryItems("Open "), kWindowItems})},
      {true, 0, false, Concat({kExpertItems, kWindowItems})},
      {true, 0, true, Concat({EntryItems("Open C:\\Tools\\calc.exe"), kExpertItems, kWindowItems})},
      {true, 1, true, Concat({EntryItems("Open C:\\Docs\\a.txt"), kExpertItems, kWindowItems})},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    stores.vLists[0] = {"C:\\Tools\\calc.exe|Calculator"};
    stores.vLists[1] = {"notepad.exe|C:\\Docs\\a.txt"};
    if (c.bExpert) stores.mapSettings["ExpertMode"] = 1;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = c.nTab;
    VantrelNotifyHeader tab{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&tab));
    // -1 leaves the list without a selection, so the entry items are left out.
    view.nSelected = c.bSelected ? 0 : -1;
    VantrelNotifyHeader rclick{0, kIdcList, NM_RCLICK};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&rclick));
    ASSERT_EQ(view.vMenus.size(), 1u);
    EXPECT_EQ(view.vMenus[0], c.vExpected) << c.bExpert << c.nTab << c.bSelected;
  }
}

// One view switch turns "List View" into "Icon View". One hide turns "Hide Toolbar" into "Show
// Toolbar".
TEST_F(DlgTest, ContextMenuTextsFollowStateAndChosenCommandRuns) {
  stores_.vLists[0] = {"C:\\Tools\\calc.exe|Calculator"};
  Init(true);
  Command(kCmdSwitchView);
  Command(kCmdHideShow);  // hidden now
  view_.nSelected = 0;
  view_.nMenuChoice = kCmdRemoveLink;
  Notify(kIdcList, NM_RCLICK);
  ASSERT_EQ(view_.vMenus.size(), 1u);
  // Index 4 is the first item after the four entry items. end()[-2] is the item just before "Exit
  // Toolbar".
  EXPECT_EQ(view_.vMenus[0][4], (VantrelMenuItem{1001, "Icon View"}));
  EXPECT_EQ(view_.vMenus[0].end()[-2], (VantrelMenuItem{1000, "Show Toolbar"}));
  // The menu's chosen command, remove, acts on the selected row and empties the list.
  EXPECT_TRUE(stores_.vLists[0].empty());
}

// Every answer rewrites the autostart value with "-auto" and saves the settings. Yes stores
// DisableToolbar 0, while No and Cancel store 1. Yes and No end the dialog with 0, and Cancel
// keeps it running.
TEST_F(DlgTest, ExitQuestion) {
  struct Case {
    int32_t nAnswer;
    int16_t nDisable;
    bool bEnds;
  } cases[] = {{IDYES, 0, true}, {IDNO, 1, true}, {IDCANCEL, 1, false}};
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nMessageBoxAnswer = c.nAnswer;
    dlg.SendMessage(WM_COMMAND, kCmdExit, 0);
    EXPECT_EQ(view.vMessageBoxes, Slots{"Would you like to run Lumora Toolbar next time you login?|"
                                        "Lumora Toolbar Autorun|35"});
    EXPECT_EQ(stores.mapStartup[kStartupValueName], "/opt/corvane/bin/vantrel -auto");
    EXPECT_EQ(stores.mapSettings["DisableToolbar"], c.nDisable);
    EXPECT_EQ(stores.mapSettings.count("Visible"), 1u) << "settings saved";
    EXPECT_EQ(view.vEndResults, c.bEnds ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    EXPECT_EQ(dlg._get_bExitRequested(), c.bEnds ? 1 : 0);
    // After the exit, a close request ends the dialog; before it, it hides.
    view.vEndResults.clear();
    // After Cancel a close request only hides the window, so visibility drops to 0. After an end
    // it ends the dialog again and visibility stays 1.
    dlg.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(view.vEndResults.size(), c.bEnds ? 1u : 0u);
    EXPECT_EQ(dlg._get_bVisible(), c.bEnds ? 1 : 0);
  }
}

// Stopping autostart deletes the value and ends the dialog with 0, without asking first.
TEST_F(DlgTest, StopAutostartRemovesEntryAndEnds) {
  Init();
  Command(kCmdStopAutostart);
  EXPECT_EQ(stores_.mapStartup.count(kStartupValueName), 0u);
  EXPECT_EQ(view_.vEndResults, std::vector<int32_t>{0});
}

// bDeferPaint keeps the first paint back until the test calls Paint(). The value is written at
// that paint, or earlier by a command that changes it, so the plain path always comes first in the
// call record.
TEST(DlgFirstPaintTest, AutostartEntryWaitsForTheFirstPaintOrWhatNeedsItFirst) {
  const std::string strSet = std::string("set ") + kStartupValueName + " /opt/corvane/bin/vantrel";
  const std::string strSetAuto = strSet + " -auto";
  const std::string strRemove = std::string("remove ") + kStartupValueName;
  struct Case {
    const char* szWhat;
    std::function<void(CVantrelDlg&)> fnBeforePaint;  // after OnInitDialog
    std::vector<std::string> vCalls;                  // by the end
  } cases[] = {
      {"nothing: the paint writes it", [](CVantrelDlg&) {}, {strSet}},
      // The entry is written before a command changes it, never after.
      {"stop autostart",
       [](CVantrelDlg& dlg) { dlg.SendMessage(WM_COMMAND, kCmdStopAutostart, 0); },
       {strSet, strRemove}},
      {"exit",
       [](CVantrelDlg& dlg) { dlg.SendMessage(WM_COMMAND, kCmdExit, 0); },
       {strSet, strSetAuto}},
      // A refresh or a tab change does not need it.
      {"refresh", [](CVantrelDlg& dlg) { dlg.SendMessage(WM_VANTREL_REFRESH, 0, 0); }, {strSet}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szWhat);
    FakeView view;
    view.bDeferPaint = true;
    // Cancel keeps the exit case running, so its paint still reaches a live window.
    view.nMessageBoxAnswer = IDCANCEL;
    FakeLauncher launcher;
    FakeStores stores;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    EXPECT_TRUE(stores.vStartupCalls.empty()) << "written before the window was drawn";
    EXPECT_TRUE(view.bShown) << "the window is shown before";
    c.fnBeforePaint(dlg);
    view.Paint();
    EXPECT_EQ(stores.vStartupCalls, c.vCalls);
  }
  // A window destroyed before it was ever drawn still writes its entry.
  FakeView view;
  view.bDeferPaint = true;
  FakeLauncher launcher;
  FakeStores stores;
  {
    // The block destroys the window before any paint, and the destruction writes the pending
    // value.
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    EXPECT_TRUE(stores.vStartupCalls.empty());
  }
  EXPECT_EQ(stores.vStartupCalls, std::vector<std::string>{strSet});
  // The view's paint after that finds the window gone and does nothing.
  view.Paint();
  EXPECT_EQ(stores.vStartupCalls, std::vector<std::string>{strSet});
}

// Before the first paint the rows carry titles and icon 0 and make no lookups. The paint gives
// them their own icons, looked up top row first. Later fills look icons up at once, bottom row
// first, so the order reverses.
TEST(DlgFirstPaintTest, FirstFillShowsTitlesAndLooksIconsUpAfterTheFirstPaint) {
  // Applications (by program), documents (by name) and favourites, each
  // shown first on its own tab.
  struct Case {
    int32_t nTab;
    Slots vSlots;
    std::vector<std::string> vTitles;  // the rows, top first
    Slots vIconPaths;                  // the rows' icon lookups, top row first
  };
  const Case cases[] = {
      {0,
       {"/usr/bin/edit.exe|Editor", "/opt/calc.exe"},
       {"calc", "Editor"},
       {"/opt/calc.exe", "/usr/bin/edit.exe"}},
      {1, {"notepad.exe|C:\\Docs\\plan.txt"}, {"plan"}, {"notepad.exe"}},
      {2,
       {"/home/u/notes.txt|My notes", "/usr/bin/tool.exe"},
       {"tool", "My notes"},
       {"/usr/bin/tool.exe", "/home/u/notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nTab);
    FakeView view;
    view.bDeferPaint = true;
    // The tab is set before init. Tab 0 needs no change notification, while the others are shown
    // through one.
    view.nCurTab = c.nTab;
    FakeLauncher launcher;
    FakeStores stores;
    // Expert mode gives the window its favourites tab, as the initialisation test shows.
    stores.mapSettings["ExpertMode"] = 1;
    stores.vLists[c.nTab] = c.vSlots;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    if (c.nTab != 0) {
      VantrelNotifyHeader hdr{0, kIdcTabs, TCN_SELCHANGE};
      dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
    }
    // Before the first picture: the titles, the generic icon, no lookup.
    ASSERT_EQ(view.vRows.size(), c.vTitles.size());
    for (size_t i = 0; i < c.vTitles.size(); ++i) {
      EXPECT_EQ(view.vRows[i].strTitle, c.vTitles[i]);
      EXPECT_EQ(view.vRows[i].nIcon, 0);
    }
    EXPECT_TRUE(stores.vIconPaths.empty()) << "icons looked up before the first paint";
    EXPECT_EQ(dlg._get_rowData().size(), c.vSlots.size());
    // After it: the same rows with their own icons.
    const int nDeletes = view.nDeleteAll;
    view.Paint();
    EXPECT_EQ(stores.vIconPaths, c.vIconPaths);
    // The paint makes no delete-all call on the view.
    EXPECT_EQ(view.nDeleteAll, nDeletes) << "the rows were replaced, not given icons";
    ASSERT_EQ(view.vRows.size(), c.vTitles.size());
    for (size_t i = 0; i < c.vTitles.size(); ++i) {
      EXPECT_EQ(view.vRows[i].strTitle, c.vTitles[i]);
      // Each row's icon index points at its own lookup path.
      EXPECT_EQ(stores.vIconPaths.at(static_cast<size_t>(view.vRows[i].nIcon)), c.vIconPaths[i]);
    }
    // Later fills look the icons up at once (filling from the bottom row).
    stores.vIconPaths.clear();
    // This fill comes after the first paint, so its lookups happen at once.
    dlg.RefreshList();
    EXPECT_EQ(stores.vIconPaths, Slots(c.vIconPaths.rbegin(), c.vIconPaths.rend()));
  }
  // A window gone before its first paint looks nothing up afterwards.
  FakeView view;
  view.bDeferPaint = true;
  FakeLauncher launcher;
  FakeStores stores;
  stores.vLists[0] = {"/usr/bin/edit.exe|Editor"};
  {
    // Destroyed before its first paint, this window leaves nothing for a later paint to look up.
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
  }
  view.Paint();
  EXPECT_TRUE(stores.vIconPaths.empty());
}

// IDOK and IDCANCEL end the dialog with their own ids and never ask the exit question.
TEST_F(DlgTest, EnterAndEscapeEndTheDialogWithoutQuestion) {
  Init();
  Command(IDOK);
  Command(IDCANCEL);
  EXPECT_EQ(view_.vEndResults, (std::vector<int32_t>{IDOK, IDCANCEL}));
  EXPECT_TRUE(view_.vMessageBoxes.empty());
}

TEST_F(DlgTest, ToolTipTextAnsiAndWide) {
  // The first entry holds two "|", and only the first one splits, so the tip shows "Calculator|x"
  // whole.
  stores_.vLists[0] = {"C:\\Apps\\calc.exe|Calculator|x", "/home/jürgen/Müller.exe|Müller"};
  Init();
  view_.nHitRow = 1;  // rows: Müller, Calculator
  VantrelToolTipTextA a;
  a.hdr = {0, kIdcList, TTN_GETDISPINFOA};
  // The answer is 1 when a tip text is given.
  EXPECT_EQ(dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&a)), 1);
  ASSERT_NE(a.lpszText, nullptr);
  EXPECT_STREQ(a.lpszText, "C:\\Apps\\calc.exe --- Calculator|x");

  view_.nHitRow = 0;
  VantrelToolTipTextW w;
  w.hdr = {0, kIdcList, TTN_GETDISPINFOW};
  EXPECT_EQ(dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&w)), 1);
  ASSERT_NE(w.lpszText, nullptr);
  // The wide tip keeps the non-ASCII letters as UTF-16.
  EXPECT_EQ(std::u16string(w.lpszText), u"/home/jürgen/Müller.exe --- Müller");

  // Over empty space or another control: no tip.
  view_.nHitRow = -1;
  // A hit row of -1 means empty space: the answer is 0 and the text pointer stays null.
  VantrelToolTipTextA none;
  none.hdr = {0, kIdcList, TTN_GETDISPINFOA};
  EXPECT_EQ(dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&none)), 0);
  EXPECT_EQ(none.lpszText, nullptr);
  view_.nHitRow = 0;
  VantrelToolTipTextA other;
  // A tip request from the tab control gets no text, even while the hit row is valid.
  other.hdr = {0, kIdcTabs, TTN_GETDISPINFOA};
  EXPECT_EQ(dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&other)), 0);
}

// Each dropped path goes to the front of the favourites, so the last one dropped is first. The
// 300-character path is skipped and the paths after it are still added.
TEST_F(DlgTest, DroppedFilesBecomeFavoritesLongPathsSkipped) {
  Init();
  VantrelDropFiles drop;
  drop.vPaths = {"/home/u/a.txt", "/home/u/" + std::string(300, 'x'), "/home/u/b.sh",
                 "/home/u/c.pdf"};
  dlg_.SendMessage(WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
  EXPECT_EQ(stores_.vLists[2], (Slots{"/home/u/c.pdf", "/home/u/b.sh", "/home/u/a.txt"}));
}

TEST_F(DlgTest, PrivateMessagesAndClicks) {
  Init();
  // Auto-hide messages only act with auto-hide on.
  dlg_.SendMessage(WM_VANTREL_AUTOHIDE, 0, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  Command(kCmdAutoHide);  // 0 -> 1, saves, shows
  EXPECT_EQ(dlg_._get_nAutoHide(), 1);
  EXPECT_EQ(stores_.mapSettings["AutoHide"], 1);
  dlg_.SendMessage(WM_VANTREL_AUTOHIDE, 0, 0);
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  // The save turned the animation on: the collapse runs on the timer.
  for (int i = 0; i < 100 && view_.mapTimers.count(kAnimationTimerId) != 0; ++i)
    dlg_.SendMessage(WM_TIMER, kAnimationTimerId, 0);
  EXPECT_FALSE(view_.bShown);
  dlg_.SendMessage(WM_VANTREL_AUTOSHOW, 0, 0);
  for (int i = 0; i < 100 && view_.mapTimers.count(kAnimationTimerId) != 0; ++i)
    dlg_.SendMessage(WM_TIMER, kAnimationTimerId, 0);
  EXPECT_TRUE(view_.bShown);

  // A refresh request re-reads the store.
  stores_.vLists[0] = {"new.exe|New"};
  // A refresh request reads the lists from the store again.
  dlg_.SendMessage(WM_VANTREL_REFRESH, 0, 0);
  EXPECT_EQ(dlg_._get_rowData(), Slots{"new.exe|New"});

  // A left click at x < 37 on the window hides it; the tray icon brings it back.
  dlg_.SendMessage(WM_LBUTTONDOWN, 0, MakePointParam(40, 5));
  // x = 40 is outside the hiding strip and x = 36 is inside it.
  EXPECT_EQ(dlg_._get_bVisible(), 1);
  dlg_.SendMessage(WM_LBUTTONDOWN, 0, MakePointParam(36, 5));
  EXPECT_EQ(dlg_._get_bVisible(), 0);
  // The tray message carries the toolbar icon's id and the mouse event.
  dlg_.SendMessage(WM_VANTREL_TRAY, kToolbarIconId, WM_LBUTTONDOWN);
  EXPECT_EQ(dlg_._get_bVisible(), 1);

  // The link corner: cursor and click.
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(260, 10));
  EXPECT_TRUE(view_.bLinkCursor);
  dlg_.SendMessage(WM_LBUTTONDOWN, 0, MakePointParam(260, 10));
  EXPECT_EQ(launcher_.vOpens, Slots{"https://solutions.example/"});
  dlg_.SendMessage(WM_MOUSEMOVE, 0, MakePointParam(100, 10));
  EXPECT_FALSE(view_.bLinkCursor);
  // A right button press records the click position as given, including a negative x.
  dlg_.SendMessage(WM_RBUTTONDOWN, 0, MakePointParam(-3, 77));
  EXPECT_EQ(dlg_._get_mouseX(), -3);
  EXPECT_EQ(dlg_._get_mouseY(), 77);
  EXPECT_EQ(dlg_.SendMessage(WM_QUERYDRAGICON, 0, 0), 138);
}

// A switch changes only the view bits and keeps the 0x5000 bits. The two columns are added on the
// first switch to report view only, so three switches still leave two columns.
TEST_F(DlgTest, ViewSwitchAddsColumnsOnce) {
  view_.nListStyle = 0x5000 | LVS_ICON;
  Init(true);
  Command(kCmdSwitchView);
  EXPECT_EQ(view_.nListStyle, 0x5000u | LVS_REPORT);
  EXPECT_EQ(dlg_._get_bIconView(), 0);
  Command(kCmdSwitchView);
  EXPECT_EQ(view_.nListStyle, 0x5000u | LVS_ICON);
  Command(kCmdSwitchView);
  EXPECT_EQ(view_.vColumns,
            (std::vector<std::pair<std::string, int32_t>>{{"Title", 220}, {"Application", 500}}));
  EXPECT_EQ(stores_.mapSettings["AnimateWindows"], 1) << "the switch saves the settings";
}

// The cases fit x = dlu * base / 4 and y = dlu * base / 8, rounded with halves going up. For
// example, 261 * 6 = 1566 gives 391.5 -> 392 and 195.75 -> 196, and 17 * 13 = 221 gives 55.25 ->
// 55 and 27.625 -> 28.
TEST(DialogUnitsTest, ConvertThroughFontBaseUnits) {
  struct Case {
    int32_t nDlu, nBase, nPixX, nPixY;
  } cases[] = {
      {261, 6, 392, 196}, {62, 13, 202, 101}, {0, 7, 0, 0}, {4, 8, 8, 4}, {17, 13, 55, 28}};
  for (const Case& c : cases) {
    EXPECT_EQ(DialogUnitsToPixelsX(c.nDlu, c.nBase), c.nPixX) << c.nDlu << "/" << c.nBase;
    EXPECT_EQ(DialogUnitsToPixelsY(c.nDlu, c.nBase), c.nPixY) << c.nDlu << "/" << c.nBase;
  }
}

// The same window over the real registry-backed stores.
TEST(DlgRegistryTest, LaunchMovesEntryToFrontInTheStore) {
  corvane_test::ScopedCorvaneEnv env;
  // AddRecentApp puts the newest entry in slot 0, so the slots are other then calc.
  ASSERT_EQ(AddRecentApp("C:\\Tools\\calc.exe", "Calculator"), 0);
  ASSERT_EQ(AddRecentApp("C:\\Tools\\other.exe", "Other"), 0);
  FakeView view;
  FakeLauncher launcher;
  RegistryStores stores;
  // This constructor takes a single store object.
  CVantrelDlg dlg(&view, &launcher, &stores);
  dlg.OnInitDialog();
  // Rows reverse the slot order, so calc, added first, is row 0.
  ASSERT_EQ(dlg._get_rowData(),
            (Slots{"C:\\Tools\\calc.exe|Calculator", "C:\\Tools\\other.exe|Other"}));
  view.nSelected = 0;
  VantrelNotifyHeader dbl{0, kIdcList, NM_DBLCLK};
  dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&dbl));
  EXPECT_EQ(launcher.vRuns, Slots{"C:\\Tools\\calc.exe"});
  RecentSlots slots;
  ASSERT_EQ(ReadRecentList(kRecentAppsPrefix, &slots), 0);
  // The launch moved calc to slot 0 of the stored list.
  EXPECT_EQ(slots[0], "C:\\Tools\\calc.exe|Calculator");

  VantrelDropFiles drop;
  drop.vPaths = {"/d/1", "/d/2", "/d/3"};
  // Each dropped path goes to the front of the favourites, so /d/3 is slot 0 and /d/1 is slot 2.
  dlg.SendMessage(WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
  ASSERT_EQ(ReadRecentList(kFavoritesPrefix, &slots), 0);
  EXPECT_EQ(slots[0], "/d/3");
  EXPECT_EQ(slots[2], "/d/1");
  EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), 0);
}

// The settings the window reads at start come from one snapshot of the
// store, placed by their values as before.
TEST(DlgRegistryTest, SettingsAreReadTogetherFromTheStore) {
  corvane_test::ScopedCorvaneEnv env;
  {
    // No store file yet: the group reads nothing and still runs.
    RegistryStores stores;
    int16_t nRead = -1;
    // With no store file yet, a grouped read still runs its body and gives 0.
    stores.vReadTogether([&] { nRead = stores.vReadTaskbarValue("Position"); });
    EXPECT_EQ(nRead, 0);
  }
  ASSERT_EQ(WriteTaskbarValue("Position", 7), 0);
  ASSERT_EQ(WriteTaskbarValue("ExpertMode", 1), 0);
  RegistryStores stores;
  std::vector<int16_t> vRead;
  stores.vReadTogether([&] {
    vRead.push_back(stores.vReadTaskbarValue("Position"));
    vRead.push_back(stores.vReadTaskbarValue("ExpertMode"));
    vRead.push_back(stores.vReadTaskbarValue("AutoHide"));
  });
  // AutoHide was never written, so it reads 0 inside the group.
  EXPECT_EQ(vRead, (std::vector<int16_t>{7, 1, 0}));
  // After the group the store is written as usual.
  stores.vWriteTaskbarValue("AutoHide", 1);
  EXPECT_EQ(ReadTaskbarValue("AutoHide"), 1);
  EXPECT_EQ(stores._get_strProblem(), "");
  FakeView view;
  FakeLauncher launcher;
  CVantrelDlg dlg(&view, &launcher, &stores);
  dlg.OnInitDialog();
  // The window takes all three values at init, and expert mode gives it three tabs.
  EXPECT_EQ(dlg._get_nPosition(), 7);
  EXPECT_EQ(dlg._get_bExpertMode(), 1);
  EXPECT_EQ(dlg._get_nAutoHide(), 1);
  EXPECT_EQ(view.vTabs.size(), 3u);
}

// A damaged store file: the lists read empty, and the problem is said once
// (naming the file), not silently dropped; changes say they are lost.
TEST(DlgRegistryTest, DamagedStoreIsReportedOnceNamingTheFile) {
  corvane_test::ScopedCorvaneEnv env;
  const std::string strFile = RegistryFilePath(corvane::platform::RegRoot::kCurrentUser);
  std::filesystem::create_directories(std::filesystem::path(strFile).parent_path());
  {
    // The store file is overwritten with content it cannot parse.
    std::ofstream out(strFile, std::ios::binary);
    out << std::string(4096, '\x5a') << "not a store";
  }
  FakeView view;
  FakeLauncher launcher;
  RegistryStores stores;
  std::vector<std::string> vProblems;
  stores._set_fnProblem([&](const std::string& s) { vProblems.push_back(s); });
  CVantrelDlg dlg(&view, &launcher, &stores);
  // Standard error is captured around init and a view switch, which reads the store again and
  // stores the settings.
  testing::internal::CaptureStderr();
  dlg.OnInitDialog();
  dlg.SendMessage(WM_COMMAND, kCmdSwitchView, 0);  // reads again, stores settings
  const std::string strErr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dlg._get_rowData(), Slots{});
  bool bReadSaid = false;
  for (const std::string& str : vProblems)
    bReadSaid |= str.rfind("lists cannot be read: " + strFile + " (", 0) == 0;
  EXPECT_TRUE(bReadSaid) << strErr;
  // Once per kind on standard error, each line naming the file.
  size_t nLines = 0;
  // Each "vantrel: " counts one line. ++i steps past the match so the search moves on.
  for (size_t i = 0; (i = strErr.find("vantrel: ", i)) != std::string::npos; ++i) ++nLines;
  EXPECT_EQ(nLines, vProblems.size()) << strErr;
  // At most one line per kind: reading, storing, autostart.
  EXPECT_LE(vProblems.size(), 3u) << strErr;
  EXPECT_NE(strErr.find(strFile), std::string::npos) << strErr;
  // Two adds try to write the damaged store. They add no kind of problem beyond three, and one
  // message says changes are not stored.
  stores.vAddFavorite("/usr/bin/xterm", "");
  stores.vAddFavorite("/usr/bin/xterm", "");
  EXPECT_LE(vProblems.size(), 3u);
  EXPECT_NE(stores._get_strProblem().find(strFile), std::string::npos);
  bool bWriteSaid = false;
  for (const std::string& s : vProblems) bWriteSaid |= s.find("changes are not stored") == 0;
  EXPECT_TRUE(bWriteSaid);
}

// Programs of this platform: ".exe" keeps its meaning; an executable or a
// desktop entry named by the first word (or, unquoted with blanks, by the
// whole left part) is a program: titled by its own name and started.
TEST(LocalProgramTest, EntriesThatNamePrograms) {
  corvane_test::TempDir dir;
  const std::string d = dir.str();
  // Creates the parent directories, writes the text and sets the file mode.
  auto make = [&](const std::string& strRel, const std::string& strText, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(d + "/" + strRel).parent_path());
    std::ofstream(d + "/" + strRel) << strText;
    chmod((d + "/" + strRel).c_str(), mode);
  };
  make("tool", "#!/bin/sh\n", 0755);
  make("my apps/tool", "#!/bin/sh\n", 0755);
  make("my apps/recorder.exe", "#!/bin/sh\n", 0755);
  make("doc.txt", "text\n", 0644);
  // Only the Name in [Desktop Entry] counts. The action group and the localized key are ignored,
  // and blanks around the value are trimmed to "My Editor".
  make("editor.desktop",
       "[Desktop Action x]\nName=Not this\n[Desktop Entry]\nName[de]=Bearbeiter\n"
       "Name = My Editor \nExec=/bin/true %f\n",
       0644);
  make("bare.desktop", "[Desktop Entry]\nExec=/bin/true\n", 0644);
  // A file that does not exist, with no ".exe", is a document. "gone.exe" is still a program by
  // its mark and is run unquoted, since it has no blanks.
  struct Case {
    std::string strEntry;
    std::string strTitle;  // row title on the applications tab
    std::string strIcon;   // the path the icon is looked up by
    std::string strRun;    // started with RunProcess ("" none)
    std::string strOpen;   // opened with ShellOpen ("" none)
  } cases[] = {
      {"C:\\Tools\\calc.exe", "calc", "C:\\Tools\\calc.exe", "C:\\Tools\\calc.exe", ""},
      {d + "/tool", "tool", d + "/tool", d + "/tool", ""},
      {d + "/tool --fast|Fast tool", "Fast tool", d + "/tool", d + "/tool --fast", ""},
      {"\"" + d + "/my apps/tool\" -x", "tool", d + "/my apps/tool",
       "\"" + d + "/my apps/tool\" -x", ""},
      {d + "/my apps/tool", "tool", d + "/my apps/tool", "\"" + d + "/my apps/tool\"", ""},
      // The ".exe" mark does not lift the whole-path rule.
      {d + "/my apps/recorder.exe|Recorder", "Recorder", d + "/my apps/recorder.exe",
       "\"" + d + "/my apps/recorder.exe\"", ""},
      {d + "/my apps/gone.exe", "gone", d + "/my apps/gone.exe", d + "/my apps/gone.exe", ""},
      {d + "/editor.desktop", "My Editor", d + "/editor.desktop", "", d + "/editor.desktop"},
      {d + "/bare.desktop", "bare", d + "/bare.desktop", "", d + "/bare.desktop"},
      {d + "/doc.txt", d + "/doc.txt", d + "/doc.txt", "", d + "/doc.txt"},
      {d + "/my apps/missing", d + "/my apps/missing", d + "/my apps/missing", "",
       d + "/my apps/missing"},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    stores.vLists[0] = {c.strEntry};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    ASSERT_EQ(view.vRows.size(), 1u) << c.strEntry;
    EXPECT_EQ(view.vRows[0].strTitle, c.strTitle) << c.strEntry;
    EXPECT_EQ(stores.vIconPaths.at(view.vRows[0].nIcon), c.strIcon) << c.strEntry;
    // By the test's own rule, an entry is a document exactly when its row is titled by the whole
    // entry.
    EXPECT_EQ(CVantrelDlg::IsDocumentEntry(c.strEntry), c.strTitle == c.strEntry) << c.strEntry;
    view.nSelected = 0;
    VantrelNotifyHeader dbl{0, kIdcList, NM_DBLCLK};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&dbl));
    EXPECT_EQ(launcher.vRuns, c.strRun.empty() ? Slots{} : Slots{c.strRun}) << c.strEntry;
    EXPECT_EQ(launcher.vOpens, c.strOpen.empty() ? Slots{} : Slots{c.strOpen}) << c.strEntry;
  }
}

TEST(LocalProgramTest, DesktopEntryNameReadsTheMainGroupOnly) {
  // Localized Name keys and CR line ends are handled. Other groups, empty text and keys that only
  // begin with "Name" give "".
  EXPECT_EQ(DesktopEntryName("[Desktop Entry]\nName=Files\n"), "Files");
  EXPECT_EQ(DesktopEntryName("# c\n[Desktop Entry]\r\nName[fr]=Fichiers\r\nName=Files\r\n"),
            "Files");
  EXPECT_EQ(DesktopEntryName("[Other]\nName=No\n"), "");
  EXPECT_EQ(DesktopEntryName(""), "");
  EXPECT_EQ(DesktopEntryName("[Desktop Entry]\nNameX=No\n"), "");
}

// Favourites marked as programs (".exe", ".bat", ".cmd") follow the
// whole-path rule as well; a left part with arguments stays as it is.
TEST(LocalProgramTest, MarkedFavouritesWithBlanksInTheirPathStartQuoted) {
  corvane_test::TempDir dir;
  const std::string d = dir.str() + "/my apps";
  std::filesystem::create_directories(d);
  for (const char* sz : {"/run.exe", "/build.bat"}) {
    std::ofstream(d + sz) << "#!/bin/sh\n";
    chmod((d + sz).c_str(), 0755);
  }
  struct Case {
    std::string strEntry;
    std::string strRun;
  } cases[] = {
      {d + "/run.exe|Run", "\"" + d + "/run.exe\""},
      {d + "/build.bat", "\"" + d + "/build.bat\""},
      {"\"" + d + "/run.exe\" -v|Verbose", "\"" + d + "/run.exe\" -v"},
      {d + "/run.exe -v", d + "/run.exe -v"},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    // Expert mode gives the window its favourites tab, as the initialisation test shows.
    stores.mapSettings["ExpertMode"] = 1;
    stores.vLists[kListFavorites] = {c.strEntry};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = kListFavorites;
    VantrelNotifyHeader tab{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&tab));
    view.nSelected = 0;
    dlg.SendMessage(WM_COMMAND, kCmdOpen, 0);
    EXPECT_EQ(launcher.vRuns, Slots{c.strRun}) << c.strEntry;
  }
}

// What the tray or the tooltip says of a failed launch is on standard
// error as well: the launcher tells a failed start with its reason, the
// window an item that is gone.
TEST(DlgLaunchReportTest, GoneItemsAreToldOnStandardErrorToo) {
  // The window writes a line only for a gone item. A failed start is told by the launcher itself,
  // so the window writes nothing for it.
  struct Case {
    int32_t nTab;
    std::string strEntry;
    int32_t nRunResult;     // -1: the program runs
    bool bMissing;          // the item is gone
    std::string strStderr;  // what the window writes
  } cases[] = {
      {1, "/home/u/plan.txt", -1, true, "vantrel: Could not open /home/u/plan.txt (not found)\n"},
      {0, "/opt/none/tool", -1, true, "vantrel: Could not open /opt/none/tool (not found)\n"},
      // The launcher has told this one itself.
      {0, "/opt/a/calc.exe|Calc", 2, false, ""},
      {0, "/opt/a/calc.exe|Calc", -1, false, ""},
  };
  for (const Case& c : cases) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    launcher.nRunResult = c.nRunResult;
    std::string strLeft, strRight;
    CVantrelDlg::SplitEntry(c.strEntry, &strLeft, &strRight);
    if (c.bMissing) stores.setMissing = {strLeft, strRight.empty() ? strLeft : strRight};
    stores.vLists[c.nTab] = {c.strEntry};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nCurTab = c.nTab;
    VantrelNotifyHeader tab{0, kIdcTabs, TCN_SELCHANGE};
    dlg.SendMessage(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&tab));
    view.nSelected = 0;
    testing::internal::CaptureStderr();
    dlg.SendMessage(WM_COMMAND, kCmdOpen, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.strStderr) << c.strEntry;
    // A view report is expected whenever the launch failed: either the window wrote a line or the
    // run failed.
    EXPECT_EQ(view.vReports.size(), c.strStderr.empty() && c.nRunResult == -1 ? 0u : 1u)
        << c.strEntry;
  }
}

// Enter, Escape, SIGTERM or SIGINT (both reach the window as Cancel) and
// command 1008 end the toolbar as orderly as the exit command: the place
// the user dragged it to is saved and taken again at the next start.
TEST(DlgOrderlyEndTest, EveryOrderlyEndKeepsTheDraggedPlace) {
  const VantrelRect rectDragged{130, 240, 420, 140};
  for (uint32_t nEnd :
       {static_cast<uint32_t>(IDOK), static_cast<uint32_t>(IDCANCEL), kCmdStopAutostart}) {
    FakeStores stores;
    {
      FakeView view;
      FakeLauncher launcher;
      CVantrelDlg dlg(&view, &launcher, &stores, &stores);
      dlg.OnInitDialog();
      // The view's rectangle is changed after init, as if the user had dragged the window.
      view.rectWindow = rectDragged;  // the user moved the window
      dlg.SendMessage(WM_COMMAND, nEnd, 0);
      ASSERT_EQ(view.vEndResults.size(), 1u) << nEnd;
      EXPECT_TRUE(view.vMessageBoxes.empty()) << nEnd;
      // Each orderly end saves ExactPosition 1 and Visible 1, so the next window takes the dragged
      // rectangle.
      EXPECT_EQ(stores.mapSettings["ExactPosition"], 1) << nEnd;
      EXPECT_EQ(stores.mapSettings["Visible"], 1) << nEnd;
    }
    FakeView view;
    FakeLauncher launcher;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    EXPECT_EQ(view.rectWindow, rectDragged) << "the next start, after end " << nEnd;
  }
}

// An end during the collapse saves the collapsed toolbar, not a step of the
// animation; an end while the exit question is open (a logout) saves and
// ends without taking an answer.
TEST(DlgOrderlyEndTest, EndDuringAnimationOrExitQuestion) {
  {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    // With AnimateWindows on, the hide runs as a collapse on the animation timer.
    stores.mapSettings["AnimateWindows"] = 1;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    dlg.SendMessage(WM_COMMAND, kCmdHideShow, 0);
    dlg.SendMessage(WM_TIMER, kAnimationTimerId, 0);
    dlg.SendMessage(WM_TIMER, kAnimationTimerId, 0);
    // Two ticks are not enough to finish, so the end arrives mid-animation.
    ASSERT_EQ(dlg._get_bAnimating(), 1);
    dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(dlg._get_bAnimating(), 0);
    EXPECT_FALSE(view.bShown);
    EXPECT_EQ(stores.mapSettings["Visible"], 0);
    const VantrelRect& hidden = dlg._get_hiddenRect();
    // The saved corner is the collapsed rectangle's, not a step of the animation.
    EXPECT_EQ(stores.mapSettings["curleft"], hidden.x);
    EXPECT_EQ(stores.mapSettings["curtop"], hidden.y);
    EXPECT_EQ(view.vEndResults, std::vector<int32_t>{IDCANCEL});
  }
  {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.rectWindow = {10, 20, 420, 140};
    view.nMessageBoxAnswer = IDCANCEL;  // what a closed box answers
    // fnWhileModal runs inside the exit question, standing for an end that arrives while the box
    // is open.
    view.fnWhileModal = [&] { dlg.SendMessage(WM_COMMAND, IDCANCEL, 0); };
    dlg.SendMessage(WM_COMMAND, kCmdExit, 0);
    EXPECT_EQ(view.vEndResults, std::vector<int32_t>{IDCANCEL});
    EXPECT_EQ(stores.mapSettings["curleft"], 10);
    // The end saves the position and ends the dialog without storing an answer.
    EXPECT_EQ(stores.mapSettings.count("DisableToolbar"), 0u) << "no answer was given";
  }
}

// One dialog at a time: every command that opens a dialog, sent while one
// is open (through that dialog's loop), brings the open one to the front.
TEST(DlgModalTest, ADialogCommandWhileOneIsOpenRaisesIt) {
  // Each of these commands opens one dialog: the item dialog, the exit box or the properties
  // dialog.
  const uint32_t anOpening[] = {kCmdAddEntry, kCmdExit, kCmdItemProperties, kCmdProperties};
  for (uint32_t nFirst : anOpening) {
    FakeView view;
    FakeLauncher launcher;
    FakeStores stores;
    stores.mapSettings["ExpertMode"] = 1;
    stores.vLists[0] = {"/opt/a/calc.exe|Calc"};
    CVantrelDlg dlg(&view, &launcher, &stores, &stores);
    dlg.OnInitDialog();
    view.nSelected = 0;
    view.nMessageBoxAnswer = IDCANCEL;  // the exit question leaves the toolbar running
    view.nItemDialogAnswer = IDCANCEL;
    auto Opened = [&] {
      return view.vItemDialogs.size() + view.vMessageBoxes.size() + view.vPropertiesDialogs.size();
    };
    // 5 rounds of 4 commands give 20 sends while the first dialog is open. Each send raises that
    // dialog and opens nothing.
    view.fnWhileModal = [&] {
      for (int i = 0; i < 5; ++i)
        for (uint32_t nAgain : anOpening) dlg.SendMessage(WM_COMMAND, nAgain, 0);
    };
    dlg.SendMessage(WM_COMMAND, nFirst, 0);
    EXPECT_EQ(Opened(), 1u) << nFirst;
    EXPECT_EQ(view.nActivateDialog, 20) << nFirst;
    // Closed, the next command opens its dialog again.
    dlg.SendMessage(WM_COMMAND, nFirst, 0);
    EXPECT_EQ(Opened(), 2u) << nFirst;
    EXPECT_EQ(view.nActivateDialog, 20) << nFirst;
  }
}

}  // namespace

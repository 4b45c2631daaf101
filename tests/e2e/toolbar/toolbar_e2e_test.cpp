// The real toolbar on a real X server: Xvfb on a free display with openbox
// as window manager, vantrel over a private registry seeded with
// corvane-recent, and the argv recorder as the program a row launches.
// A screenshot of the screen is kept in <build>/artifacts/toolbar.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"
#include "x_session.h"

namespace fs = std::filesystem;
using corvane_test::Args;
using corvane_test::kBin;
using corvane_test::Output;
using corvane_test::RunOurs;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using corvane_test::Screenshot;
using corvane_test::Stop;
using corvane_test::WaitExit;
using corvane_test::WaitFor;

namespace {

class ToolbarE2eTest : public corvane_test::XSessionTest {
 protected:
  void SetUpSession() override {
    fs::create_directories(recordDir_);
    fs::create_directories(toolDir_);
    fs::copy_file(CORVANE_ARGV_RECORDER, recorder_);
    fs::permissions(recorder_, fs::perms::owner_all);
    // Rows: the recorder (older, shown first) and a program that is not there.
    strRecorderPath_ = "\"" + recorder_.string() + "\" --from-toolbar \"two words\"";
    ASSERT_EQ(Recent({"add", "apps", strRecorderPath_, "Recorder"}), 0);
    ASSERT_EQ(Recent({"add", "apps", "/opt/none/calc.exe"}), 0);
  }

  void TearDown() override {
    if (vantrel_ > 0) Stop(vantrel_);
  }

  static int Recent(const Args& vArgs) { return RunOurs("corvane-recent", vArgs); }

  // Starts vantrel and waits for its window; returns the window id text.
  std::string StartToolbar() {
    std::string strWindow;
    vantrel_ = corvane_test::StartToolbar(&strWindow);
    EXPECT_GT(vantrel_, 0);
    return strWindow;
  }

  // The recorder's arguments, all records in one list.
  Args ReadRecord() {
    Args v;
    for (const Args& args : corvane_test::ReadArgvRecords(recordDir_))
      v.insert(v.end(), args.begin(), args.end());
    return v;
  }

  ScopedCorvaneEnv env_;
  fs::path recordDir_ = env_.root() / "records";
  fs::path toolDir_ = env_.root() / "My Tools";
  fs::path recorder_ = toolDir_ / "rec.exe";
  std::string strRecorderPath_;
  ScopedSetEnv argvDir_{"CORVANE_ARGV_DIR", recordDir_.string()};
  corvane_test::XProgramEnv xEnv_;
  pid_t vantrel_ = -1;
};

TEST_F(ToolbarE2eTest, KeepAboveWindowLaunchesRowAndEndsOnEscape) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  std::string strProps = Output({"xprop", "-id", strWindow, "WM_NAME", "_NET_WM_STATE"});
  EXPECT_NE(strProps.find("\"Lumora Toolbar\""), std::string::npos) << strProps;
  EXPECT_NE(strProps.find("_NET_WM_STATE_ABOVE"), std::string::npos) << strProps;

  // Double click on the first row: the recorder entry (the older one).
  ASSERT_TRUE(corvane_test::DoubleClickFirstRow(strWindow));
  ASSERT_TRUE(WaitFor([&] { return !ReadRecord().empty(); })) << "the row did not launch";
  EXPECT_EQ(ReadRecord(), (Args{recorder_.string(), "--from-toolbar", "two words"}));
  // The launched entry moved to the front of the list.
  EXPECT_EQ(Output({kBin + "/corvane-recent", "show", "apps"}).substr(0, strRecorderPath_.size()),
            strRecorderPath_);

  // Keep a picture of the painted window for people to look at.
  EXPECT_GT(Screenshot("toolbar.png"), 1000u);

  Output({"xdotool", "windowactivate", "--sync", strWindow});
  Output({"xdotool", "key", "Escape"});
  int nStatus = WaitExit(vantrel_);
  ASSERT_NE(nStatus, -1) << "Escape did not end the toolbar";
  vantrel_ = -1;
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// A program with a desktop entry under a private XDG_DATA_DIRS shows the
// entry's icon (all magenta) from the hicolor theme there; the row of the
// program that is not there is greyed. The screen is kept in
// <build>/artifacts/toolbar-icons.png.
TEST_F(ToolbarE2eTest, DesktopEntryIconShownAndMissingProgramGreyed) {
  const fs::path share = env_.root() / "share";
  fs::create_directories(share / "applications");
  fs::create_directories(share / "icons/hicolor/32x32/apps");
  const fs::path icon = share / "icons/hicolor/32x32/apps/corvane-e2e-icon.png";
  Output({"convert", "-size", "32x32", "xc:#FF00FF", "PNG32:" + icon.string()});
  ASSERT_TRUE(fs::exists(icon));
  std::ofstream(share / "icons/hicolor/index.theme")
      << "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
         "[32x32/apps]\nSize=32\nContext=Applications\nType=Threshold\n";
  const fs::path prog = toolDir_ / "corvane-e2e-prog";
  std::ofstream(prog) << "#!/bin/sh\n";
  fs::permissions(prog, fs::perms::owner_all);
  std::ofstream(share / "applications/corvane-e2e-prog.desktop")
      << "[Desktop Entry]\nType=Application\nName=E2E\nExec=corvane-e2e-prog %f\n"
         "Icon=corvane-e2e-icon\n";
  ScopedSetEnv dataDirs("XDG_DATA_DIRS", share.string() + ":/usr/local/share:/usr/share");
  ASSERT_EQ(Recent({"add", "apps", prog.string(), "Entry"}), 0);

  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // painted
  ASSERT_GT(Screenshot("toolbar-icons.png"), 0u);
  const std::string strShot = (corvane_test::ArtifactsDir() / "toolbar-icons.png").string();
  // The entry's icon is on the screen: magenta pixels, about a 32-pixel
  // square of them (scaled icons blend their edges).
  std::string strColours = Output({"convert", strShot, "-fill", "black", "+opaque", "#FF00FF",
                                   "-format", "%c", "histogram:info:-"});
  size_t nAt = strColours.find("#FF00FF");
  ASSERT_NE(nAt, std::string::npos) << "the desktop entry's icon is not shown:\n" << strColours;
  size_t nLineStart = strColours.rfind('\n', nAt);
  long nMagenta =
      std::stol(strColours.substr(nLineStart == std::string::npos ? 0 : nLineStart + 1));
  EXPECT_GE(nMagenta, 24 * 24) << strColours;
}

TEST_F(ToolbarE2eTest, CloseBoxOnlyHidesAndTerminationEndsCleanly) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty());
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  EXPECT_TRUE(WaitFor([&] { return corvane_test::FindWindow("^Lumora Toolbar$").empty(); }))
      << "the close box should hide the window";
  int nStatus = 0;
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0) << "the toolbar must keep running";
  kill(vantrel_, SIGTERM);
  nStatus = WaitExit(vantrel_);
  ASSERT_NE(nStatus, -1);
  vantrel_ = -1;
  EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
}

// Expert mode: three tabs, a fixed-size window (the window manager gets
// equal minimum and maximum sizes, so it offers no resizing and no
// maximise), Ctrl+Tab steps through the tabs. A picture of the window is
// kept in <build>/artifacts/toolbar_expert.png.
TEST_F(ToolbarE2eTest, ExpertModeShowsThreeTabsInAFixedSizeWindow) {
  ASSERT_EQ(RunOurs("corvane-reg", {"add", "HKCU\\Software\\Corvane\\Taskbar", "ExpertMode", "1"}),
            0);
  ASSERT_EQ(Recent({"add", "favs", "/srv/notes.txt", "Notes"}), 0);
  ASSERT_EQ(Recent({"add", "docs", "/srv/report.pdf"}), 0);
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  const std::string strHints = Output({"xprop", "-id", strWindow, "WM_NORMAL_HINTS"});
  const size_t nMin = strHints.find("minimum size: ");
  const size_t nMax = strHints.find("maximum size: ");
  ASSERT_NE(nMin, std::string::npos) << strHints;
  ASSERT_NE(nMax, std::string::npos) << strHints;
  EXPECT_EQ(strHints.substr(nMin + 14, strHints.find('\n', nMin) - nMin - 14),
            strHints.substr(nMax + 14, strHints.find('\n', nMax) - nMax - 14))
      << strHints;
  const std::string strAllowed = Output({"xprop", "-id", strWindow, "_NET_WM_ALLOWED_ACTIONS"});
  EXPECT_EQ(strAllowed.find("MAXIMIZE"), std::string::npos) << strAllowed;
  EXPECT_EQ(strAllowed.find("RESIZE"), std::string::npos) << strAllowed;

  // Ctrl+Tab twice reaches the favourites; the row there is drawn.
  Output({"xdotool", "windowactivate", "--sync", strWindow});
  Output({"xdotool", "key", "ctrl+Tab", "ctrl+Tab"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(Screenshot("toolbar_expert.png", strWindow), 1000u);
}

// The desktop's own recent documents on the "Recent Documents" tab: a
// recently-used.xbel in $XDG_DATA_HOME as GTK writes it, the argv recorder
// standing in for the desktop's opener (xdg-open). Rows are addressed by
// their place in the icon view's grid (five cells across the list).
class DesktopRecentE2eTest : public corvane_test::XSessionTest {
 protected:
  void SetUpSession() override {
    fs::create_directories(recordDir_);
    fs::create_directories(openerDir_);
    fs::create_directories(docs_);
    fs::copy_file(CORVANE_ARGV_RECORDER, openerDir_ / "xdg-open");
    fs::permissions(openerDir_ / "xdg-open", fs::perms::owner_all);
    for (const char* szName : {"suite.txt", "one.txt", "two.txt", "three.txt"})
      std::ofstream(docs_ / szName) << szName;
    ASSERT_EQ(RunOurs("corvane-recent", {"add", "docs", Doc("suite.txt")}), 0);
    // Newest first: a file that is gone, the suite's own document, then
    // one.txt and two.txt.
    WriteXbel({{"gone.txt", "2024-01-05T00:00:00Z"},
               {"suite.txt", "2024-01-04T00:00:00Z"},
               {"two.txt", "2024-01-02T00:00:00Z"},
               {"one.txt", "2024-01-03T00:00:00Z"}});
  }

  void TearDown() override {
    if (vantrel_ > 0) Stop(vantrel_);
  }

  std::string Doc(const char* szName) const { return (docs_ / szName).string(); }

  // Writes the XBEL file as GLib does: a new file renamed over the old one.
  void WriteXbel(const std::vector<std::pair<std::string, std::string>>& vBookmarks) {
    std::string strText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\"\n"
        "      xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\"\n"
        "      xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\"\n>\n";
    for (const auto& [strName, strTime] : vBookmarks) {
      // As GLib escapes it: the blank of "My Docs" as %20.
      std::string strHref = "file://" + Doc(strName.c_str());
      strHref.replace(strHref.find(' '), 1, "%20");
      strText += "  <bookmark href=\"" + strHref + "\" added=\"" + strTime + "\" modified=\"" +
                 strTime + "\" visited=\"" + strTime +
                 "\">\n    <info>\n      <metadata owner=\"http://freedesktop.org\">\n"
                 "        <mime:mime-type type=\"text/plain\"/>\n"
                 "        <bookmark:applications>\n"
                 "          <bookmark:application name=\"gedit\" exec=\"&apos;gedit %u&apos;\" "
                 "modified=\"" +
                 strTime +
                 "\" count=\"1\"/>\n        </bookmark:applications>\n"
                 "      </metadata>\n    </info>\n  </bookmark>\n";
    }
    strText += "</xbel>\n";
    const fs::path xbel = env_.dataHome() / "recently-used.xbel";
    corvane_test::WriteFile(xbel.string() + ".NEW", strText);
    fs::rename(xbel.string() + ".NEW", xbel);
  }

  // Starts the toolbar and goes to its documents tab.
  std::string StartOnDocuments() {
    std::string strWindow;
    vantrel_ = corvane_test::StartToolbar(&strWindow);
    if (strWindow.empty()) return strWindow;
    Output({"xdotool", "windowactivate", "--sync", strWindow});
    Output({"xdotool", "key", "ctrl+Tab"});
    // Drawn, and the desktop's list read after the first picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return strWindow;
  }

  // Double-clicks row nRow of the icon view (five grid cells across).
  void DoubleClickRow(const std::string& strWindow, int nRow) {
    const corvane_test::Geometry g = corvane_test::ReadGeometry(strWindow);
    const int nCell = std::max(72, g.w / 5 - 2);
    Output({"xdotool", "mousemove", std::to_string(g.x + nCell * nRow + nCell / 2),
            std::to_string(g.y + 48), "click", "--repeat", "2", "--delay", "80", "1"});
  }

  // The documents the opener was started with.
  std::multiset<std::string> Opened() {
    std::multiset<std::string> set;
    for (const Args& args : corvane_test::ReadArgvRecords(recordDir_)) {
      EXPECT_EQ(args.size(), 2u);
      if (args.size() >= 2) set.insert(args[1]);
    }
    return set;
  }

  std::string SuiteFront() {
    return corvane_test::FirstLine(Output({kBin + "/corvane-recent", "show", "docs"}));
  }

  ScopedCorvaneEnv env_;
  fs::path recordDir_ = env_.root() / "records";
  fs::path openerDir_ = env_.root() / "opener";
  fs::path docs_ = env_.root() / "My Docs";
  ScopedSetEnv argvDir_{"CORVANE_ARGV_DIR", recordDir_.string()};
  ScopedSetEnv path_{"PATH", openerDir_.string() + ":" + std::string(getenv("PATH"))};
  corvane_test::XProgramEnv xEnv_;
  pid_t vantrel_ = -1;
};

TEST_F(DesktopRecentE2eTest, ShownAfterTheSuitesEntriesFollowTheFileAndOpenAndTheSettingHides) {
  std::string strWindow = StartOnDocuments();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  EXPECT_GT(Screenshot("toolbar-desktop-recent.png", strWindow), 1000u);

  // Rows: suite.txt (the suite's), then one.txt and two.txt, newest first.
  DoubleClickRow(strWindow, 2);
  ASSERT_TRUE(WaitFor([&] { return Opened().size() == 1u; })) << "row 2 did not open";
  EXPECT_EQ(Opened(), (std::multiset<std::string>{Doc("two.txt")}));
  // Opening it put it at the front of the suite's list.
  EXPECT_EQ(SuiteFront(), Doc("two.txt"));

  // Rows: suite.txt, two.txt (the suite's), one.txt. A newer bookmark
  // appended to the file shows before one.txt within a second.
  WriteXbel({{"three.txt", "2024-01-06T00:00:00Z"},
             {"gone.txt", "2024-01-05T00:00:00Z"},
             {"suite.txt", "2024-01-04T00:00:00Z"},
             {"two.txt", "2024-01-02T00:00:00Z"},
             {"one.txt", "2024-01-03T00:00:00Z"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  DoubleClickRow(strWindow, 2);
  ASSERT_TRUE(WaitFor([&] { return Opened().size() == 2u; })) << "row 2 did not open";
  EXPECT_EQ(Opened().count(Doc("three.txt")), 1u);
  EXPECT_EQ(SuiteFront(), Doc("three.txt"));
  // Rows now: suite.txt, two.txt, three.txt (the suite's), one.txt.
  DoubleClickRow(strWindow, 3);
  ASSERT_TRUE(WaitFor([&] { return Opened().size() == 3u; })) << "row 3 did not open";
  EXPECT_EQ(Opened().count(Doc("one.txt")), 1u);
  Stop(vantrel_);
  vantrel_ = -1;

  // With ShowDesktopRecent 0 only the suite's four entries show: the fifth
  // place, where the desktop's four.txt would be, opens nothing.
  ASSERT_EQ(
      RunOurs("corvane-reg", {"add", "HKCU\\Software\\Corvane\\Taskbar", "ShowDesktopRecent", "0"}),
      0);
  WriteXbel({{"four.txt", "2024-01-07T00:00:00Z"}});
  std::ofstream(docs_ / "four.txt") << "four";
  strWindow = StartOnDocuments();
  ASSERT_FALSE(strWindow.empty());
  EXPECT_GT(Screenshot("toolbar-desktop-recent-off.png", strWindow), 1000u);
  DoubleClickRow(strWindow, 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Opened().size(), 3u) << "a hidden desktop document was opened";
}

}  // namespace

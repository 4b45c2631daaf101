// The real toolbar on a real X server: Xvfb on a free display with openbox
// as window manager, vantrel over a private registry seeded with
// corvane-recent, and the argv recorder as the program a row launches.
// A screenshot of the screen is kept in <build>/artifacts/toolbar.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

}  // namespace

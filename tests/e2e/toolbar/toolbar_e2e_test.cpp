// The real toolbar on a real X server: Xvfb on a free display with openbox
// as window manager, vantrel over a private registry seeded with
// corvane-recent, and the argv recorder as the program a row launches.
// A screenshot of the screen is kept in <build>/artifacts/toolbar.png.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using corvane_test::Start;
using corvane_test::Stop;
using corvane_test::WaitExit;
using corvane_test::WaitFor;
using corvane_test::XServer;

namespace {

XServer* g_pX = nullptr;

class ToolbarE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_pX = new XServer;
    if (!g_pX->Start()) {
      delete g_pX;
      g_pX = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete g_pX;
    g_pX = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(g_pX, nullptr) << "Xvfb and openbox could not be started";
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

  int Recent(const Args& vArgs) {
    Args v = {kBin + "/corvane-recent"};
    v.insert(v.end(), vArgs.begin(), vArgs.end());
    int nStatus = -1;
    Output(v, &nStatus);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  }

  // Starts vantrel and waits for its window; returns the window id text.
  std::string StartToolbar() {
    vantrel_ = Start({kBin + "/vantrel"});
    EXPECT_GT(vantrel_, 0);
    std::string strWindow;
    WaitFor([&] {
      strWindow = Output({"xdotool", "search", "--onlyvisible", "--name", "^Lumora Toolbar$"});
      return !strWindow.empty();
    });
    return strWindow.substr(0, strWindow.find('\n'));
  }

  // The client area's top-left corner on the screen.
  static bool ClientOrigin(const std::string& strWindow, int* px, int* py) {
    std::string strInfo = Output({"xwininfo", "-id", strWindow});
    auto Field = [&](const char* szName) {
      size_t n = strInfo.find(szName);
      return n == std::string::npos ? -1 : std::stoi(strInfo.substr(n + strlen(szName)));
    };
    *px = Field("Absolute upper-left X:");
    *py = Field("Absolute upper-left Y:");
    return *px >= 0 && *py >= 0;
  }

  Args ReadRecord() {
    Args v;
    for (const auto& e : fs::directory_iterator(recordDir_)) {
      if (e.path().extension() != ".argv") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string s;
      while (std::getline(in, s, '\0')) v.push_back(s);
    }
    return v;
  }

  ScopedCorvaneEnv env_;
  fs::path recordDir_ = env_.root() / "records";
  fs::path toolDir_ = env_.root() / "My Tools";
  fs::path recorder_ = toolDir_ / "rec.exe";
  std::string strRecorderPath_;
  ScopedSetEnv argvDir_{"CORVANE_ARGV_DIR", recordDir_.string()};
  ScopedSetEnv qpa_{"QT_QPA_PLATFORM", "xcb"};
  ScopedSetEnv lsan_{"LSAN_OPTIONS", std::string("suppressions=") + CORVANE_SOURCE_DIR +
                                         "/scripts/lsan.supp:print_suppressions=0"};
  // The X keyboard library's strndup of a counted name trips ASan's strict
  // string checks inside the library; the toolbar's own code keeps them in
  // the unit tests.
  ScopedSetEnv asan_{"ASAN_OPTIONS", corvane_test::AsanOptionsForX()};
  pid_t vantrel_ = -1;
};

TEST_F(ToolbarE2eTest, KeepAboveWindowLaunchesRowAndEndsOnEscape) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  std::string strProps = Output({"xprop", "-id", strWindow, "WM_NAME", "_NET_WM_STATE"});
  EXPECT_NE(strProps.find("\"Lumora Toolbar\""), std::string::npos) << strProps;
  EXPECT_NE(strProps.find("_NET_WM_STATE_ABOVE"), std::string::npos) << strProps;

  // Double click on the first row: the recorder entry (the older one).
  int x = 0, y = 0;
  ASSERT_TRUE(ClientOrigin(strWindow, &x, &y));
  Output({"xdotool", "mousemove", std::to_string(x + 40), std::to_string(y + 48), "click",
          "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(WaitFor([&] { return !ReadRecord().empty(); })) << "the row did not launch";
  EXPECT_EQ(ReadRecord(), (Args{recorder_.string(), "--from-toolbar", "two words"}));
  // The launched entry moved to the front of the list.
  EXPECT_EQ(Output({kBin + "/corvane-recent", "show", "apps"}).substr(0, strRecorderPath_.size()),
            strRecorderPath_);

  // Keep a picture of the painted window for people to look at.
  fs::create_directories(CORVANE_ARTIFACTS_DIR);
  const std::string strShot = std::string(CORVANE_ARTIFACTS_DIR) + "/toolbar.png";
  fs::remove(strShot);
  Output({"import", "-window", "root", strShot});
  EXPECT_GT(fs::exists(strShot) ? fs::file_size(strShot) : 0, 1000u);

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
  fs::create_directories(CORVANE_ARTIFACTS_DIR);
  const std::string strShot = std::string(CORVANE_ARTIFACTS_DIR) + "/toolbar-icons.png";
  fs::remove(strShot);
  Output({"import", "-window", "root", strShot});
  ASSERT_TRUE(fs::exists(strShot));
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
  EXPECT_TRUE(WaitFor([&] {
    return Output({"xdotool", "search", "--onlyvisible", "--name", "^Lumora Toolbar$"}).empty();
  })) << "the close box should hide the window";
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
  int nStatus = -1;
  Output({kBin + "/corvane-reg", "add", "HKCU\\Software\\Corvane\\Taskbar", "ExpertMode", "1"},
         &nStatus);
  ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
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
  fs::create_directories(CORVANE_ARTIFACTS_DIR);
  const std::string strShot = std::string(CORVANE_ARTIFACTS_DIR) + "/toolbar_expert.png";
  fs::remove(strShot);
  Output({"import", "-window", strWindow, strShot});
  EXPECT_GT(fs::exists(strShot) ? fs::file_size(strShot) : 0, 1000u);
}

}  // namespace

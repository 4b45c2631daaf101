// The toolbar's notification-area icon on a real X server: Xvfb on a free
// display with openbox as window manager and trayer as the notification
// area, vantrel over a private registry. A click on the icon hides the
// toolbar, a second click shows it again; without a notification area the
// close box minimises the toolbar and restoring it from the window manager
// shows it. A screenshot with the icon is kept in <build>/artifacts/tray.png.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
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

// The first line of a text (a window id printed by xdotool).
std::string FirstLine(const std::string& str) {
  return str.substr(0, str.find('\n'));
}

// A window's geometry from one line of `xwininfo -tree`
// (`0x600009 "vantrel": (...)  22x30+0+0  +1001+1`): size and absolute
// position. False when the line has no geometry.
bool TreeLineGeometry(const std::string& strLine, int* pnWidth, int* pnHeight, int* px, int* py) {
  // The last two blank-separated fields are the relative and absolute
  // geometry.
  size_t nAbs = strLine.find_last_of(' ');
  if (nAbs == std::string::npos) return false;
  size_t nRel = strLine.find_last_of(' ', strLine.find_last_not_of(' ', nAbs));
  if (nRel == std::string::npos) return false;
  std::string strRel = strLine.substr(nRel + 1, nAbs - nRel - 1);
  std::string strAbs = strLine.substr(nAbs + 1);
  return sscanf(strRel.c_str(), "%dx%d", pnWidth, pnHeight) == 2 &&
         sscanf(strAbs.c_str(), "%d%d", px, py) == 2;
}

// Whether a notification area owns the tray selection of screen 0.
bool HasTrayManager() {
  Display* pDisplay = XOpenDisplay(nullptr);
  if (pDisplay == nullptr) return false;
  Atom atom = XInternAtom(pDisplay, "_NET_SYSTEM_TRAY_S0", False);
  bool bOwned = XGetSelectionOwner(pDisplay, atom) != None;
  XCloseDisplay(pDisplay);
  return bOwned;
}

bool WindowViewable(const std::string& strWindow) {
  return Output({"xwininfo", "-id", strWindow}).find("IsViewable") != std::string::npos;
}

class TrayE2eTest : public ::testing::Test {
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

  void SetUp() override { ASSERT_NE(g_pX, nullptr) << "Xvfb and openbox could not be started"; }

  void TearDown() override {
    Stop(vantrel_);
    Stop(trayer_);
    // The next test starts without a notification area.
    WaitFor([] { return !HasTrayManager(); }, 5);
  }

  // Starts trayer in the top right corner and waits until it owns the
  // notification area; returns its panel window id text.
  std::string StartTrayer() {
    trayer_ = Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "true", "--transparent", "false"});
    EXPECT_GT(trayer_, 0);
    std::string strPanel;
    WaitFor([&] {
      strPanel = FirstLine(Output({"xdotool", "search", "--classname", "^panel$"}));
      return !strPanel.empty() && HasTrayManager();
    });
    return strPanel;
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
    return FirstLine(strWindow);
  }

  // Finds the toolbar's icon embedded in the panel; fills its centre on
  // the screen. False when it is not there.
  static bool FindTrayIcon(const std::string& strPanel, int* px, int* py) {
    std::string strTree = Output({"xwininfo", "-tree", "-id", strPanel});
    size_t nPos = 0;
    while (nPos < strTree.size()) {
      size_t nEnd = strTree.find('\n', nPos);
      if (nEnd == std::string::npos) nEnd = strTree.size();
      std::string strLine = strTree.substr(nPos, nEnd - nPos);
      nPos = nEnd + 1;
      if (strLine.find("\"vantrel\"") == std::string::npos) continue;
      int nWidth = 0, nHeight = 0, x = 0, y = 0;
      if (!TreeLineGeometry(strLine, &nWidth, &nHeight, &x, &y) || nWidth <= 0 || nHeight <= 0)
        continue;
      *px = x + nWidth / 2;
      *py = y + nHeight / 2;
      return true;
    }
    return false;
  }

  static void Click(int x, int y) {
    Output({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    // Park the pointer away from the icon, so the next click is a new one.
    Output({"xdotool", "mousemove", "10", "300"});
  }

  ScopedCorvaneEnv env_;
  ScopedSetEnv qpa_{"QT_QPA_PLATFORM", "xcb"};
  ScopedSetEnv lsan_{"LSAN_OPTIONS", std::string("suppressions=") + CORVANE_SOURCE_DIR +
                                         "/scripts/lsan.supp:print_suppressions=0"};
  // The X keyboard library's strndup of a counted name trips ASan's strict
  // string checks inside the library.
  ScopedSetEnv asan_{"ASAN_OPTIONS", corvane_test::AsanOptionsForX()};
  pid_t vantrel_ = -1;
  pid_t trayer_ = -1;
};

TEST_F(TrayE2eTest, TrayIconClicksHideAndShowTheToolbar) {
  std::string strPanel = StartTrayer();
  ASSERT_FALSE(strPanel.empty()) << "trayer did not start";
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return FindTrayIcon(strPanel, &x, &y); }))
      << "no toolbar icon in the notification area:\n"
      << Output({"xwininfo", "-tree", "-id", strPanel});

  std::error_code ec;
  fs::path artifacts = fs::path(kBin).parent_path() / "artifacts";
  fs::create_directories(artifacts, ec);
  Output({"import", "-window", "root", (artifacts / "tray.png").string()});

  Click(x, y);
  EXPECT_TRUE(WaitFor([&] { return !WindowViewable(strWindow); }, 10))
      << "a click on the icon should hide the toolbar";
  // Withdrawn, not minimised: the icon is the way back.
  EXPECT_EQ(Output({"xprop", "-id", strWindow, "WM_STATE"}).find("Iconic"), std::string::npos);
  Click(x, y);
  EXPECT_TRUE(WaitFor([&] { return WindowViewable(strWindow); }, 10))
      << "a second click on the icon should show the toolbar";
  Click(x, y);
  EXPECT_TRUE(WaitFor([&] { return !WindowViewable(strWindow); }, 10));

  // Ending the toolbar takes its icon away.
  Stop(vantrel_);
  vantrel_ = -1;
  EXPECT_TRUE(WaitFor([&] { return !FindTrayIcon(strPanel, &x, &y); }, 10));
}

TEST_F(TrayE2eTest, WithoutNotificationAreaCloseBoxMinimisesAndRestoreShows) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  ASSERT_TRUE(WaitFor(
      [&] {
        return Output({"xprop", "-id", strWindow, "WM_STATE"}).find("Iconic") != std::string::npos;
      },
      10))
      << "the close box should minimise the toolbar: "
      << Output({"xprop", "-id", strWindow, "WM_STATE", "_NET_WM_STATE"});
  EXPECT_FALSE(WindowViewable(strWindow));
  // Still a managed window that the window list offers.
  EXPECT_NE(Output({"wmctrl", "-l"}).find("Lumora Toolbar"), std::string::npos);
  int nStatus = 0;
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0) << "the toolbar must keep running";

  // Restored from the window list: shown, and it stays shown.
  Output({"wmctrl", "-i", "-a", strWindow});
  EXPECT_TRUE(WaitFor([&] { return WindowViewable(strWindow); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(WindowViewable(strWindow));
  EXPECT_EQ(Output({"xprop", "-id", strWindow, "WM_STATE"}).find("Iconic"), std::string::npos);

  // Hiding again works the same way.
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  EXPECT_TRUE(WaitFor([&] { return !WindowViewable(strWindow); }, 10));
}

TEST_F(TrayE2eTest, NotificationAreaGoneWhileHiddenShowsTheToolbarAgain) {
  std::string strPanel = StartTrayer();
  ASSERT_FALSE(strPanel.empty()) << "trayer did not start";
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return FindTrayIcon(strPanel, &x, &y); }));
  Click(x, y);
  ASSERT_TRUE(WaitFor([&] { return !WindowViewable(strWindow); }, 10));

  // The panel goes away (crashed or stopped) while the toolbar is hidden.
  kill(trayer_, SIGKILL);
  int nStatus = 0;
  waitpid(trayer_, &nStatus, 0);
  trayer_ = -1;
  ASSERT_TRUE(WaitFor([] { return !HasTrayManager(); }, 5));
  std::string strShown;
  EXPECT_TRUE(WaitFor(
      [&] {
        strShown =
            FirstLine(Output({"xdotool", "search", "--onlyvisible", "--name", "^Lumora Toolbar$"}));
        return !strShown.empty() && WindowViewable(strShown);
      },
      10))
      << "the toolbar must come back when its tray icon is lost";
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0) << "the toolbar must keep running";

  // Without a notification area the close box now minimises it.
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  EXPECT_TRUE(WaitFor(
      [&] {
        return Output({"xprop", "-id", strShown, "WM_STATE"}).find("Iconic") != std::string::npos;
      },
      10))
      << Output({"xprop", "-id", strShown, "WM_STATE"});
}

}  // namespace

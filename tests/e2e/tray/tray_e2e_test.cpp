// The toolbar's notification-area icon on a real X server: Xvfb on a free
// display with openbox as window manager and trayer as the notification
// area, vantrel over a private registry. A click on the icon hides the
// toolbar, a second click shows it again; without a notification area the
// close box minimises the toolbar and restoring it from the window manager
// shows it. A screenshot with the icon is kept in <build>/artifacts/tray.png.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "scoped_env.h"
#include "x_session.h"

using corvane_test::FindTrayIcon;
using corvane_test::HasTrayManager;
using corvane_test::Output;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::Stop;
using corvane_test::WaitFor;
using corvane_test::WindowViewable;

namespace {

class TrayE2eTest : public corvane_test::XSessionTest {
 protected:
  void TearDown() override {
    Stop(vantrel_);
    Stop(trayer_);
    // The next test starts without a notification area.
    WaitFor([] { return !HasTrayManager(); }, 5);
  }

  // Starts trayer in the top right corner and waits until it owns the
  // notification area; returns its panel window id text.
  std::string StartTrayer() {
    std::string strPanel;
    trayer_ = corvane_test::StartTrayer(&strPanel);
    EXPECT_GT(trayer_, 0);
    return strPanel;
  }

  // Starts vantrel and waits for its window; returns the window id text.
  std::string StartToolbar() {
    std::string strWindow;
    vantrel_ = corvane_test::StartToolbar(&strWindow);
    EXPECT_GT(vantrel_, 0);
    return strWindow;
  }

  static void Click(int x, int y) {
    Output({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    // Park the pointer away from the icon, so the next click is a new one.
    Output({"xdotool", "mousemove", "10", "300"});
  }

  ScopedCorvaneEnv env_;
  corvane_test::XProgramEnv xEnv_;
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

  corvane_test::Screenshot("tray.png");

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

TEST_F(TrayE2eTest, WithoutNotificationAreaToggleBringsTheMinimisedToolbarBack) {
  std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no window titled Lumora Toolbar";
  ASSERT_TRUE(corvane_test::WaitForChannel());
  const corvane_test::Geometry before = corvane_test::ReadGeometry(strWindow);
  auto Iconic = [&] {
    return Output({"xprop", "-id", strWindow, "WM_STATE"}).find("Iconic") != std::string::npos;
  };
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  ASSERT_TRUE(WaitFor(Iconic, 10));
  // Each toggle restores or minimises it, three times over.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(corvane_test::Post({"toggle"}), 0);
    if (i % 2 == 0) {
      EXPECT_TRUE(WaitFor([&] { return WindowViewable(strWindow) && !Iconic(); }, 10))
          << "toggle " << i + 1;
      EXPECT_TRUE(WaitFor([&] { return corvane_test::ReadGeometry(strWindow) == before; }, 10))
          << corvane_test::ReadGeometry(strWindow) << " vs " << before;
    } else {
      EXPECT_TRUE(WaitFor(Iconic, 10)) << "toggle " << i + 1;
    }
  }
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
        strShown = corvane_test::FindWindow("^Lumora Toolbar$");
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

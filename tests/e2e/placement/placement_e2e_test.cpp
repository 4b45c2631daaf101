// Placement, the collapse animation, the tray icon, the logo link and the
// two dialogs of the real toolbar on a real X server: Xvfb (1024 x 768) on a
// free display with openbox as window manager, trayer as the notification
// area where a test needs one, vantrel over a private registry, and the
// argv recorder standing in for the desktop's opener (xdg-open).
// Screenshots are kept in <build>/artifacts/: placement_toolbar.png,
// placement_properties.png and placement_item.png.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"
#include "x_session.h"

namespace fs = std::filesystem;
using corvane_test::Args;
using corvane_test::FirstLine;
using corvane_test::HasTrayManager;
using corvane_test::kBin;
using corvane_test::Output;
using corvane_test::RunOurs;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using corvane_test::Stop;
using corvane_test::WaitFor;

namespace {

constexpr char kSettingsKey[] = "HKCU\\Software\\Corvane\\Taskbar";

// A window's outer rectangle (frame included) and whether it is mapped,
// read straight from the X server.
struct OuterRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool bViewable = false;
  bool operator==(const OuterRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
  std::string Text() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
           std::to_string(y) + (bViewable ? "" : " (unmapped)");
  }
};

class XConnection {
 public:
  XConnection() : pDisplay_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (pDisplay_ != nullptr) XCloseDisplay(pDisplay_);
  }
  bool ok() const { return pDisplay_ != nullptr; }

  // The client's geometry grown by its _NET_FRAME_EXTENTS.
  bool Read(Window wid, OuterRect* pRect) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(pDisplay_, wid, &attrs)) return false;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(pDisplay_, wid, DefaultRootWindow(pDisplay_), 0, 0, &x, &y, &child);
    long aExtents[4] = {0, 0, 0, 0};  // left, right, top, bottom
    Atom atom = XInternAtom(pDisplay_, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int nFormat = 0;
    unsigned long nItems = 0, nAfter = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(pDisplay_, wid, atom, 0, 4, False, AnyPropertyType, &type, &nFormat,
                           &nItems, &nAfter, &pData) == Success &&
        pData != nullptr) {
      if (nFormat == 32 && nItems == 4) memcpy(aExtents, pData, sizeof(aExtents));
      XFree(pData);
    }
    pRect->x = x - static_cast<int>(aExtents[0]);
    pRect->y = y - static_cast<int>(aExtents[2]);
    pRect->width = attrs.width + static_cast<int>(aExtents[0] + aExtents[1]);
    pRect->height = attrs.height + static_cast<int>(aExtents[2] + aExtents[3]);
    pRect->bViewable = attrs.map_state == IsViewable;
    return true;
  }

 private:
  Display* pDisplay_;
};

class PlacementE2eTest : public corvane_test::XSessionTest {
 protected:
  void SetUpSession() override {
    fs::create_directories(recordDir_);
    fs::create_directories(openerDir_);
    fs::copy_file(CORVANE_ARGV_RECORDER, openerDir_ / "xdg-open");
    fs::permissions(openerDir_ / "xdg-open", fs::perms::owner_all);
  }

  void TearDown() override {
    Stop(vantrel_);
    Stop(trayer_);
    WaitFor([] { return !HasTrayManager(); }, 5);
  }

  static void SetSetting(const char* szName, int nValue) {
    ASSERT_EQ(RunOurs("corvane-reg", {"add", kSettingsKey, szName, std::to_string(nValue)}), 0)
        << szName;
  }

  std::string StartTrayer() {
    std::string strPanel;
    trayer_ = corvane_test::StartTrayer(&strPanel);
    EXPECT_GT(trayer_, 0);
    return strPanel;
  }

  // Starts vantrel; returns its window (0 when none shows up).
  Window StartToolbar() {
    std::string strWindow;
    vantrel_ = corvane_test::StartToolbar(&strWindow);
    EXPECT_GT(vantrel_, 0);
    return strWindow.empty() ? 0 : std::stoul(strWindow);
  }

  // Waits until the window's outer rectangle stays the same for 300 ms.
  OuterRect Settled(Window wid) {
    OuterRect rect, rectLast;
    x_.Read(wid, &rectLast);
    WaitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          x_.Read(wid, &rect);
          bool bSame = rect == rectLast && rect.bViewable == rectLast.bViewable;
          rectLast = rect;
          return bSame;
        },
        10);
    return rect;
  }

  static void ClickAt(int x, int y, const char* szButton = "1") {
    Output({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", szButton});
  }
  static void Park() { Output({"xdotool", "mousemove", "10", "400"}); }

  static void Screenshot(const char* szName) {
    EXPECT_GT(corvane_test::Screenshot(szName), 1000u) << szName;
  }

  std::vector<Args> ReadRecords() { return corvane_test::ReadArgvRecords(recordDir_); }

  ScopedCorvaneEnv env_;
  fs::path recordDir_ = env_.root() / "records";
  fs::path openerDir_ = env_.root() / "opener";
  ScopedSetEnv argvDir_{"CORVANE_ARGV_DIR", recordDir_.string()};
  ScopedSetEnv path_{"PATH", openerDir_.string() + ":" + std::string(getenv("PATH"))};
  corvane_test::XProgramEnv xEnv_;
  XConnection x_;
  pid_t vantrel_ = -1;
  pid_t trayer_ = -1;
};

TEST_F(PlacementE2eTest, CodeThreeFrameInsideTheScreenAndTheCloseBoxCollapses) {
  ASSERT_TRUE(x_.ok());
  SetSetting("AnimateWindows", 1);
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u) << "no window titled Lumora Toolbar";
  OuterRect rect = Settled(wid);
  // The frame's right edge at the screen's, its bottom 30 pixels up.
  EXPECT_EQ(rect.x + rect.width, 1024) << rect.Text();
  EXPECT_EQ(rect.y + rect.height, 768 - 30) << rect.Text();
  EXPECT_GT(rect.width, 300) << rect.Text();
  EXPECT_TRUE(rect.bViewable);
  Screenshot("placement_toolbar.png");

  // The close box: sample the geometry while the window collapses.
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  std::vector<OuterRect> vSamples;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  OuterRect sample;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!x_.Read(wid, &sample)) break;
    if (vSamples.empty() || !(vSamples.back() == sample) ||
        vSamples.back().bViewable != sample.bViewable)
      vSamples.push_back(sample);
    if (!sample.bViewable) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(vSamples.empty());
  std::string strSeen;
  for (const OuterRect& r : vSamples) strSeen += r.Text() + "\n";
  EXPECT_FALSE(vSamples.back().bViewable) << "the toolbar was not unmapped:\n" << strSeen;
  // Sizes strictly between the shown one and the collapse point.
  std::set<std::pair<int, int>> setBetween;
  for (const OuterRect& r : vSamples)
    if (r.bViewable && r.width < rect.width && r.height < rect.height)
      setBetween.insert({r.width, r.height});
  EXPECT_GE(setBetween.size(), 3u) << "no animation seen:\n" << strSeen;
  // It shrank towards the bottom right.
  for (const OuterRect& r : vSamples) {
    if (r.bViewable) {
      EXPECT_GE(r.x, rect.x) << strSeen;
    }
  }
  int nStatus = 0;
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0) << "the toolbar must keep running";
}

TEST_F(PlacementE2eTest, TrayIconBringsTheToolbarBackAtTheSamePlace) {
  ASSERT_TRUE(x_.ok());
  SetSetting("AnimateWindows", 1);
  std::string strPanel = StartTrayer();
  ASSERT_FALSE(strPanel.empty()) << "trayer did not start";
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u);
  OuterRect rectShown = Settled(wid);
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return corvane_test::FindTrayIcon(strPanel, &x, &y); }))
      << "no toolbar icon in the notification area";
  ClickAt(x, y);
  Park();
  OuterRect rect;
  EXPECT_TRUE(WaitFor([&] { return x_.Read(wid, &rect) && !rect.bViewable; }, 10)) << rect.Text();
  ClickAt(x, y);
  Park();
  EXPECT_TRUE(WaitFor([&] { return x_.Read(wid, &rect) && rect.bViewable; }, 10));
  rect = Settled(wid);
  // The same place and the same size (no blank strip under the list).
  EXPECT_EQ(rect, rectShown) << rect.Text() << " vs " << rectShown.Text();
}

TEST_F(PlacementE2eTest, ATrayStartedAfterTheToolbarGetsTheIcon) {
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u);
  Settled(wid);
  std::string strPanel = StartTrayer();
  ASSERT_FALSE(strPanel.empty()) << "trayer did not start";
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] { return corvane_test::FindTrayIcon(strPanel, &x, &y); }, 10))
      << "the icon did not come to the late notification area:\n"
      << Output({"xwininfo", "-tree", "-id", strPanel});
  // And it works: a click hides the toolbar (withdrawn, not minimised).
  ClickAt(x, y);
  Park();
  OuterRect rect;
  EXPECT_TRUE(WaitFor([&] { return x_.Read(wid, &rect) && !rect.bViewable; }, 10));
  EXPECT_EQ(Output({"xprop", "-id", std::to_string(wid), "WM_STATE"}).find("Iconic"),
            std::string::npos);
}

TEST_F(PlacementE2eTest, ClickOnTheLogoOpensTheDefaultAddress) {
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u);
  Settled(wid);
  Output({"xdotool", "mousemove", "--window", std::to_string(wid), "300", "12"});
  // The pointer must be known inside the link area before the press (the
  // window sees the motion first); give a loaded machine a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Output({"xdotool", "click", "1"});
  ASSERT_TRUE(WaitFor([&] { return !ReadRecords().empty(); }, 30)) << "nothing was opened";
  std::vector<Args> v = ReadRecords();
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(v[0].size(), 2u);
  EXPECT_EQ(fs::path(v[0][0]).filename(), "xdg-open");
  EXPECT_EQ(v[0][1], "https://www.corvane.example/solutions/");
}

TEST_F(PlacementE2eTest, PropertiesDialogPlacesTheToolbarAndTheItemDialogAdds) {
  SetSetting("ExpertMode", 1);
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u);
  OuterRect rect = Settled(wid);
  // The context menu over the empty list: List View, Add New Toolbar
  // Entry..., Properties..., Hide Toolbar, Exit Toolbar.
  auto OpenMenuItem = [&](int nDowns) {
    Output({"xdotool", "mousemove", "--window", std::to_string(wid), "200", "60", "click", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    for (int i = 0; i < nDowns; ++i) Output({"xdotool", "key", "Down"});
    Output({"xdotool", "key", "Return"});
  };
  auto FindWindow = [](const char* szName) {
    std::string str;
    WaitFor([&] {
      str = FirstLine(Output({"xdotool", "search", "--onlyvisible", "--name", szName}));
      return !str.empty();
    });
    return str;
  };

  OpenMenuItem(3);
  std::string strDialog = FindWindow("^Corvane Toolbar Properties$");
  ASSERT_FALSE(strDialog.empty()) << "the properties dialog did not open";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Screenshot("placement_properties.png");
  // "Up-Left" sits at (34, 21) + (39, 10) dialog units of a 195 x 127 unit
  // dialog.
  OuterRect rectDialog;
  ASSERT_TRUE(x_.Read(std::stoul(strDialog), &rectDialog));
  XWindowAttributes attrs;
  {
    Display* pDisplay = XOpenDisplay(nullptr);
    ASSERT_NE(pDisplay, nullptr);
    XGetWindowAttributes(pDisplay, std::stoul(strDialog), &attrs);
    XCloseDisplay(pDisplay);
  }
  const int xUpLeft = (34 + 8) * attrs.width / 195;
  const int yUpLeft = (21 + 5) * attrs.height / 127;
  Output({"xdotool", "mousemove", "--window", strDialog, std::to_string(xUpLeft),
          std::to_string(yUpLeft), "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Output({"xdotool", "key", "Return"});
  EXPECT_TRUE(WaitFor([&] {
    OuterRect r;
    return x_.Read(wid, &r) && r.x == 0 && r.y == 0;
  })) << "the toolbar did not move to the top left";
  EXPECT_EQ(Output({kBin + "/corvane-reg", "query", kSettingsKey, "Position"}), "7\n");

  OpenMenuItem(2);
  std::string strItem = FindWindow("^Item Properties$");
  ASSERT_FALSE(strItem.empty()) << "the item dialog did not open";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Output({"xdotool", "type", "--delay", "5", "/opt/tools/calc"});
  Output({"xdotool", "key", "Tab"});
  Output({"xdotool", "type", "--delay", "5", "Calculator"});
  Screenshot("placement_item.png");
  Output({"xdotool", "key", "Return"});
  EXPECT_TRUE(WaitFor([] {
    return Output({kBin + "/corvane-recent", "show", "favs"}).find("/opt/tools/calc|Calculator") !=
           std::string::npos;
  })) << Output({kBin + "/corvane-recent", "show", "favs"});
  (void)rect;
}

}  // namespace

// Placement, the collapse animation, the tray icon, the logo link and the
// two dialogs of the real toolbar on a real X server: Xvfb (1024 x 768) on a
// free display with openbox as window manager, trayer as the notification
// area where a test needs one, vantrel over a private registry, and the
// argv recorder standing in for the desktop's opener (xdg-open).
// Screenshots are kept in <build>/artifacts/: placement_toolbar.png,
// placement_properties.png, placement_item.png and placement_item_long.png.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <X11/Xlib.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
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

// The work area of the current desktop (_NET_WORKAREA), else the screen.
OuterRect WorkArea() {
  OuterRect rect{0, 0, 1024, 768, true};
  std::string str = Output({"xprop", "-root", "_NET_WORKAREA"});
  size_t n = str.find("= ");
  if (n != std::string::npos && sscanf(str.c_str() + n + 2, "%d, %d, %d, %d", &rect.x, &rect.y,
                                       &rect.width, &rect.height) != 4)
    rect = OuterRect{0, 0, 1024, 768, true};
  return rect;
}

bool Inside(const OuterRect& r, const OuterRect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width &&
         r.y + r.height <= area.y + area.height;
}

// Every dialog command while a dialog is open brings that one to the front:
// five "Properties" from another program leave one dialog.
TEST_F(PlacementE2eTest, DialogCommandsFromOutsideOpenOneDialog) {
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u);
  Settled(wid);
  auto Count = [](const char* szName) {
    std::string str = Output({"xdotool", "search", "--onlyvisible", "--name", szName});
    return static_cast<int>(std::count(str.begin(), str.end(), '\n'));
  };
  for (int i = 0; i < 5; ++i) ASSERT_EQ(corvane_test::Post({"command", "1009"}), 0) << i;
  for (const char* szId : {"1003", "1004", "1009"})
    ASSERT_EQ(corvane_test::Post({"command", szId}), 0) << szId;
  ASSERT_TRUE(WaitFor([&] { return Count("^Corvane Toolbar Properties$") >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // any late second one
  EXPECT_EQ(Count("^Corvane Toolbar Properties$"), 1);
  EXPECT_EQ(Count("^Item Properties$"), 0);
  EXPECT_EQ(Count("^Lumora Toolbar Autorun$"), 0);
  // Closed, the toolbar goes on as before.
  std::string strDialog = FirstLine(
      Output({"xdotool", "search", "--onlyvisible", "--name", "^Corvane Toolbar Properties$"}));
  ASSERT_FALSE(strDialog.empty());
  Output({"xdotool", "windowactivate", "--sync", strDialog});
  Output({"xdotool", "key", "Escape"});
  EXPECT_TRUE(WaitFor([&] { return Count("^Corvane Toolbar Properties$") == 0; }, 10));
  EXPECT_EQ(corvane_test::Post({"message", "1068"}), 0);
}

// The item dialog opened from the toolbar in the bottom right corner stays
// inside the work area, also when it grows with its warning.
TEST_F(PlacementE2eTest, ItemDialogFromTheBottomRightCornerStaysOnTheScreen) {
  ASSERT_TRUE(x_.ok());
  const std::string strPath = "/opt/" + std::string(236, 'p') + "/tool";
  ASSERT_EQ(RunOurs("corvane-recent", {"add", "apps", strPath, "Tool"}), 0);
  Window wid = StartToolbar();
  ASSERT_NE(wid, 0u);
  OuterRect rectToolbar = Settled(wid);
  ASSERT_EQ(rectToolbar.x + rectToolbar.width, 1024) << rectToolbar.Text();
  // Select the row, then "Item Properties..." (command 1005).
  Output({"xdotool", "mousemove", "--window", std::to_string(wid), "40", "48", "click", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(corvane_test::Post({"command", "1005"}), 0);
  std::string strDialog;
  ASSERT_TRUE(WaitFor([&] {
    strDialog =
        FirstLine(Output({"xdotool", "search", "--onlyvisible", "--name", "^Item Properties$"}));
    return !strDialog.empty();
  })) << "the item dialog did not open";
  const Window widDialog = std::stoul(strDialog);
  const OuterRect area = WorkArea();
  OuterRect rect = Settled(widDialog);
  EXPECT_TRUE(Inside(rect, area)) << rect.Text() << " in " << area.Text();
  // Longer than an entry holds: the warning shows and the dialog grows.
  Output({"xdotool", "windowactivate", "--sync", strDialog});
  Output({"xdotool", "key", "End"});
  Output({"xdotool", "type", "--delay", "2", std::string(30, 'x')});
  OuterRect rectGrown;
  ASSERT_TRUE(WaitFor([&] {
    return x_.Read(widDialog, &rectGrown) && rectGrown.height > rect.height;
  })) << "no warning line: "
      << rectGrown.Text();
  rectGrown = Settled(widDialog);
  EXPECT_TRUE(Inside(rectGrown, area)) << rectGrown.Text() << " in " << area.Text();
  Screenshot("placement_item_long.png");
  Output({"xdotool", "key", "Escape"});
  EXPECT_TRUE(WaitFor([] { return corvane_test::FindWindow("^Item Properties$").empty(); }, 10));
}

// Wherever the user dragged the toolbar, every orderly end keeps that
// place for the next start: SIGTERM (a logout), SIGINT, Escape, Enter.
TEST_F(PlacementE2eTest, ADraggedToolbarComesBackAfterEveryOrderlyEnd) {
  ASSERT_TRUE(x_.ok());
  const char* aszEnds[] = {"SIGTERM", "SIGINT", "Escape", "Return"};
  int nStep = 0;
  for (const char* szEnd : aszEnds) {
    SCOPED_TRACE(szEnd);
    Window wid = StartToolbar();
    ASSERT_NE(wid, 0u);
    OuterRect rectStart = Settled(wid);
    // Moved as a drag moves it: by the window manager, to a new place each
    // round.
    const int x = 150 + 60 * nStep, y = 120 + 40 * nStep;
    ++nStep;
    Output({"xdotool", "windowmove", std::to_string(wid), std::to_string(x), std::to_string(y)});
    ASSERT_TRUE(WaitFor([&] {
      OuterRect r;
      return x_.Read(wid, &r) && !(r == rectStart);
    }));
    const OuterRect rectMoved = Settled(wid);
    if (std::string(szEnd) == "SIGTERM") {
      kill(vantrel_, SIGTERM);
    } else if (std::string(szEnd) == "SIGINT") {
      kill(vantrel_, SIGINT);
    } else {
      Output({"xdotool", "windowactivate", "--sync", std::to_string(wid)});
      Output({"xdotool", "key", szEnd});
    }
    const int nStatus = corvane_test::WaitExit(vantrel_);
    ASSERT_NE(nStatus, -1) << "the toolbar did not end";
    vantrel_ = -1;
    wid = StartToolbar();
    ASSERT_NE(wid, 0u);
    const OuterRect rectAgain = Settled(wid);
    EXPECT_EQ(rectAgain, rectMoved) << rectAgain.Text() << " vs " << rectMoved.Text();
    Stop(vantrel_);
    vantrel_ = -1;
  }
}

// Records the frame (what the user sees) of a client window: every change
// of the window manager's frame window while it is mapped, as the X server
// reports it.
class FrameRecorder {
 public:
  explicit FrameRecorder(Window wClient) : wClient_(wClient) {
    thread_ = std::thread([this] { Run(); });
    WaitFor([this] { return bReady_.load(); }, 10);
  }
  ~FrameRecorder() { Stop(); }
  std::vector<OuterRect> Stop() {
    bStop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mtx_);
    return vFrames_;
  }

 private:
  // The child of the root that holds the client (0 when none).
  static Window FrameOf(Display* pDisplay, Window w) {
    for (int i = 0; i < 16; ++i) {
      Window wRoot = 0, wParent = 0, *pwKids = nullptr;
      unsigned nKids = 0;
      if (!XQueryTree(pDisplay, w, &wRoot, &wParent, &pwKids, &nKids)) return 0;
      if (pwKids != nullptr) XFree(pwKids);
      if (wParent == wRoot) return w;
      w = wParent;
    }
    return 0;
  }
  // A frame may go between the event and the question about it.
  static int IgnoreXError(Display*, XErrorEvent*) { return 0; }
  void Run() {
    XSetErrorHandler(IgnoreXError);
    Display* pDisplay = XOpenDisplay(nullptr);
    if (pDisplay == nullptr) {
      bReady_ = true;
      return;
    }
    XSelectInput(pDisplay, DefaultRootWindow(pDisplay), SubstructureNotifyMask);
    XSync(pDisplay, False);
    bReady_ = true;
    while (!bStop_) {
      while (XPending(pDisplay) > 0) {
        XEvent ev;
        XNextEvent(pDisplay, &ev);
        if (ev.type != ConfigureNotify || ev.xconfigure.window != FrameOf(pDisplay, wClient_))
          continue;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(pDisplay, ev.xconfigure.window, &attrs) ||
            attrs.map_state != IsViewable)
          continue;
        const XConfigureEvent& c = ev.xconfigure;
        std::lock_guard<std::mutex> lock(mtx_);
        vFrames_.push_back(
            {c.x, c.y, c.width + 2 * c.border_width, c.height + 2 * c.border_width, true});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    XCloseDisplay(pDisplay);
  }

  Window wClient_;
  std::thread thread_;
  std::atomic<bool> bReady_{false};
  std::atomic<bool> bStop_{false};
  std::mutex mtx_;
  std::vector<OuterRect> vFrames_;  // guarded by mtx_
};

// The collapse and the expansion, frame by frame as the X server shows
// them, with a notification area (hidden: withdrawn) and without one
// (hidden: minimised): each step moves and sizes the frame in one change,
// so no frame leaves the work area. A server of its own, whose window
// manager draws no minimise animation of its own.
TEST(AnimationE2eTest, EveryFrameOfTheAnimationsStaysInTheWorkArea) {
  ScopedCorvaneEnv env;
  corvane_test::XProgramEnv xEnv;
  corvane_test::XServer server;
  ASSERT_TRUE(
      server.Start("<?xml version=\"1.0\"?>\n"
                   "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                   "  <theme><animateIconify>no</animateIconify></theme>\n"
                   "</openbox_config>\n"));
  ASSERT_EQ(RunOurs("corvane-reg", {"add", kSettingsKey, "AnimateWindows", "1"}), 0);
  XConnection x;
  ASSERT_TRUE(x.ok());
  for (bool bTray : {true, false}) {
    SCOPED_TRACE(bTray ? "with a notification area" : "without a notification area");
    pid_t trayer = -1;
    if (bTray) {
      std::string strPanel;
      trayer = corvane_test::StartTrayer(&strPanel);
      ASSERT_FALSE(strPanel.empty()) << "trayer did not start";
    }
    std::string strWindow;
    pid_t vantrel = corvane_test::StartToolbar(&strWindow);
    ASSERT_FALSE(strWindow.empty());
    const Window wid = std::stoul(strWindow);
    OuterRect rectShown;
    WaitFor([&] {
      OuterRect a, b;
      x.Read(wid, &a);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      x.Read(wid, &b);
      rectShown = b;
      return a == b;
    });
    const OuterRect area = WorkArea();
    FrameRecorder recorder(wid);
    ASSERT_EQ(corvane_test::Post({"toggle"}), 0);
    OuterRect r;
    ASSERT_TRUE(WaitFor([&] { return x.Read(wid, &r) && !r.bViewable; }, 10)) << r.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(corvane_test::Post({"toggle"}), 0);
    ASSERT_TRUE(WaitFor([&] { return x.Read(wid, &r) && r.bViewable && r == rectShown; }, 10))
        << r.Text() << " vs " << rectShown.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<OuterRect> vFrames = recorder.Stop();
    std::string strSeen;
    for (const OuterRect& f : vFrames) strSeen += f.Text() + "\n";
    EXPECT_GE(vFrames.size(), 10u) << "no animation seen:\n" << strSeen;
    // The steps: every frame up to the first one of the shown size (the
    // move onto the exact shown place, where the window's size is fixed
    // again, is checked by the wait above).
    for (const OuterRect& f : vFrames) {
      if (f.width == rectShown.width && f.height == rectShown.height) break;
      EXPECT_TRUE(Inside(f, area)) << f.Text() << " leaves " << area.Text() << "; all:\n"
                                   << strSeen;
    }
    Stop(vantrel);
    Stop(trayer);
    WaitFor([] { return !HasTrayManager(); }, 5);
  }
}

}  // namespace

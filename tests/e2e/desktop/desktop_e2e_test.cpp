// End-to-end test of the desktop organiser under Xvfb and openbox: three
// client windows (xlogo, xeyes, xlogo) are tiled, rotated and restored by
// the running toolbar, driven through corvane-post; geometry is read back
// with xwininfo. Screenshots before, tiled and restored are kept in
// <build>/artifacts/desktop/.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop_windows.h"
#include "scoped_env.h"
#include "x_session.h"

using corvane_test::Args;
using corvane_test::Geometry;
using corvane_test::kBin;
using corvane_test::Output;
using corvane_test::Post;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::Start;
using corvane_test::Stop;
using corvane_test::WaitFor;

namespace {

constexpr char kOpenboxRc[] =
    "<?xml version=\"1.0\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "  <theme><keepBorder>no</keepBorder></theme>\n"
    "  <applications><application class=\"*\"><decor>no</decor></application></applications>\n"
    "</openbox_config>\n";

// The window titled exactly strTitle (shown ones only unless bVisible is
// false); "" when none.
std::string FindWindow(const std::string& strTitle, bool bVisible = true) {
  return corvane_test::FindWindow("^" + strTitle + "$", bVisible);
}

Geometry Read(const std::string& strWindow) {
  return corvane_test::ReadGeometry(strWindow);
}

bool IsMaximized(const std::string& strWindow) {
  std::string s = Output({"xprop", "-id", strWindow, "_NET_WM_STATE"});
  return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
         s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// Keeps a picture of the screen in <build>/artifacts/desktop/.
void Screenshot(const std::string& strName) {
  EXPECT_GT(corvane_test::Screenshot("desktop/" + strName + ".png"), 0u) << strName;
}

class DesktopE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server of its own for each test, without decorations: openbox
    // keeps a title bar from leaving the top of the screen, which would
    // move the window tiled at (0, 0).
    ASSERT_TRUE(x_.Start(kOpenboxRc)) << "Xvfb and openbox could not be started";
    std::string strToolbar;
    vantrel_ = corvane_test::StartToolbar(&strToolbar);
    ASSERT_GT(vantrel_, 0);
    ASSERT_FALSE(strToolbar.empty()) << "no window titled Lumora Toolbar";
    ASSERT_TRUE(corvane_test::WaitForChannel());
    // The toolbar hides itself (command 1000) so that the three clients
    // alone take part.
    ASSERT_EQ(Post({"toggle"}), 0);
    ASSERT_TRUE(WaitFor([] { return FindWindow("Lumora Toolbar").empty(); }));
    // Started bottom first: Gamma ends on top of the stacking order.
    const char* aszTitles[] = {"Alpha", "Beta", "Gamma"};
    const Args aArgs[] = {
        {"xlogo", "-geometry", "200x150+100+100", "-title", "Alpha"},
        {"xeyes", "-geometry", "150x120+400+200", "-title", "Beta"},
        {"xlogo", "-geometry", "180x140+600+300", "-title", "Gamma"},
    };
    for (int i = 0; i < 3; ++i) {
      clients_[i] = Start(aArgs[i]);
      ASSERT_GT(clients_[i], 0);
      ASSERT_TRUE(WaitFor([&] { return !FindWindow(aszTitles[i]).empty(); })) << aszTitles[i];
      ids_[i] = FindWindow(aszTitles[i]);
      // Let the window manager settle its placement before the next start.
      ASSERT_TRUE(WaitFor([&] { return Read(ids_[i]).w > 0; }));
    }
  }
  void TearDown() override {
    for (pid_t pid : clients_) Stop(pid);
    Stop(vantrel_);
  }

  // Waits until window i has the geometry; false (and says which) when not.
  bool Await(int i, const Geometry& g) {
    bool b = WaitFor([&] { return Read(ids_[i]) == g; }, 10);
    EXPECT_EQ(Read(ids_[i]), g) << "window " << i;
    return b;
  }

  ScopedCorvaneEnv env_;
  // The toolbar started here shows on the test's X server.
  corvane_test::XProgramEnv xEnv_;
  corvane_test::XServer x_;
  pid_t vantrel_ = -1;
  pid_t clients_[3] = {-1, -1, -1};
  std::string ids_[3];  // Alpha, Beta, Gamma
};

TEST_F(DesktopE2eTest, UnclutterRotateAndRestoreThroughCorvanePost) {
  Geometry before[3];
  for (int i = 0; i < 3; ++i) before[i] = Read(ids_[i]);
  EXPECT_EQ(before[0].w, 200);
  EXPECT_EQ(before[2].h, 140);
  Screenshot("before");

  // Arranging order is the stacking order, top first: Gamma, Beta, Alpha.
  ASSERT_EQ(Post({"unclutter"}), 0);
  Await(2, {0, 0, 820, 738});
  Await(1, {820, 0, 204, 369});
  Await(0, {820, 369, 204, 369});
  Screenshot("tiled");

  // "rotate-left" (WM_USER+46, +1) gives the large area to the second
  // window (Beta); the first one goes to the end of the column.
  ASSERT_EQ(Post({"rotate-left"}), 0);
  Await(1, {0, 0, 820, 738});
  Await(0, {820, 0, 204, 369});
  Await(2, {820, 369, 204, 369});
  // "rotate-right" (WM_USER+45, -1) gives it to the last one: Gamma again.
  ASSERT_EQ(Post({"rotate-right"}), 0);
  Await(2, {0, 0, 820, 738});
  Await(1, {820, 0, 204, 369});
  Await(0, {820, 369, 204, 369});
  // The commands do the same: 1013 as rotate-left, 1012 as rotate-right.
  ASSERT_EQ(Post({"command", "1013"}), 0);
  Await(1, {0, 0, 820, 738});
  Await(0, {820, 0, 204, 369});
  Await(2, {820, 369, 204, 369});
  ASSERT_EQ(Post({"command", "1012"}), 0);
  Await(2, {0, 0, 820, 738});
  ASSERT_EQ(Post({"command", "1012"}), 0);
  Await(0, {0, 0, 820, 738});
  Await(2, {820, 0, 204, 369});
  Await(1, {820, 369, 204, 369});

  ASSERT_EQ(Post({"restore"}), 0);
  for (int i = 0; i < 3; ++i) Await(i, before[i]);
  Screenshot("restored");

  // The narrow column; arranging follows the stacking order of the moment,
  // so the three rectangles are checked whichever window has which.
  ASSERT_EQ(Post({"unclutter-narrow"}), 0);
  std::vector<Geometry> vWanted = {{0, 0, 984, 738}, {984, 0, 40, 369}, {984, 369, 40, 369}};
  auto Layout = [&] {
    std::vector<Geometry> v;
    for (int i = 0; i < 3; ++i) v.push_back(Read(ids_[i]));
    return std::is_permutation(v.begin(), v.end(), vWanted.begin());
  };
  EXPECT_TRUE(WaitFor(Layout, 10));
  Screenshot("narrow");
  // Collected from the restored windows: restore gives them back again.
  ASSERT_EQ(Post({"restore"}), 0);
}

TEST_F(DesktopE2eTest, MaximisedWindowComesBackMaximised) {
  Geometry beforeBeta = Read(ids_[1]);
  std::unique_ptr<corvane::platform::IDesktopWindows> pDesk =
      corvane::platform::OpenX11Desktop(nullptr, nullptr);
  ASSERT_NE(pDesk, nullptr);
  corvane::platform::DesktopWindow wBeta = std::stoul(ids_[1]);
  pDesk->vMaximize(wBeta);
  ASSERT_TRUE(WaitFor([&] { return IsMaximized(ids_[1]); }));

  ASSERT_EQ(Post({"unclutter"}), 0);
  Await(1, {820, 0, 204, 369});
  EXPECT_FALSE(IsMaximized(ids_[1]));

  // A window closed meanwhile is skipped; the toolbar lives on.
  Stop(clients_[0]);
  clients_[0] = -1;
  ASSERT_TRUE(WaitFor([&] { return FindWindow("Alpha", false).empty(); }));
  ASSERT_EQ(Post({"restore"}), 0);
  EXPECT_TRUE(WaitFor([&] { return IsMaximized(ids_[1]); }, 10));
  Screenshot("maximised_restored");
  // The toolbar still answers, and rotating passes the closed window on
  // without harm.
  ASSERT_EQ(Post({"command", "1013"}), 0);
  ASSERT_EQ(Post({"message", "1068"}), 0);
  // Un-maximised again, Beta has its old rectangle.
  ASSERT_EQ(Post({"restore"}), 0);
  ASSERT_TRUE(WaitFor([&] { return IsMaximized(ids_[1]); }, 10));
  pDesk->vRestore(wBeta);
  Await(1, beforeBeta);
}

}  // namespace

namespace {

// Windows of the test's own, with the hints set before they are mapped.
class HintedWindows {
 public:
  HintedWindows() : pdpy_(XOpenDisplay(nullptr)) {}
  ~HintedWindows() {
    if (pdpy_) XCloseDisplay(pdpy_);
  }
  Display* dpy() const { return pdpy_; }

  // A 120 x 80 window at (x, y) with the given type atoms (names), desktop
  // (-1: none) and owner; its _NET_WM_NAME is strUtf8 (empty: none) and its
  // WM_NAME strLatin (empty: none).
  Window Make(int x, int y, std::vector<const char*> vTypes, long nDesktop, Window wOwner,
              const std::string& strUtf8, const std::string& strLatin) {
    Window w = XCreateSimpleWindow(pdpy_, DefaultRootWindow(pdpy_), x, y, 120, 80, 0, 0, 0xFFFFFF);
    if (!vTypes.empty()) {
      std::vector<Atom> vAtoms;
      for (const char* sz : vTypes) vAtoms.push_back(XInternAtom(pdpy_, sz, False));
      XChangeProperty(pdpy_, w, XInternAtom(pdpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(vAtoms.data()),
                      static_cast<int>(vAtoms.size()));
    }
    if (nDesktop >= 0) {
      long l = nDesktop;
      XChangeProperty(pdpy_, w, XInternAtom(pdpy_, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&l), 1);
    }
    if (wOwner != None) XSetTransientForHint(pdpy_, w, wOwner);
    if (!strUtf8.empty()) {
      XChangeProperty(pdpy_, w, XInternAtom(pdpy_, "_NET_WM_NAME", False),
                      XInternAtom(pdpy_, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(strUtf8.data()),
                      static_cast<int>(strUtf8.size()));
    }
    if (!strLatin.empty()) XStoreName(pdpy_, w, strLatin.c_str());
    XMapWindow(pdpy_, w);
    XSync(pdpy_, False);
    return w;
  }

 private:
  Display* pdpy_;
};

}  // namespace

// The X11 layer itself: which windows are listed, in which order, and what
// it reads of them.
TEST_F(DesktopE2eTest, X11LayerListsAndReadsWindows) {
  HintedWindows hw;
  ASSERT_NE(hw.dpy(), nullptr);
  Window wNormal = hw.Make(50, 50, {"_NET_WM_WINDOW_TYPE_NORMAL"}, -1, None,
                           "\xC3\x9C"
                           "ber",
                           "Uber");
  Window wLatin = hw.Make(60, 60, {}, -1, None, "", "plain");
  Window wUtility = hw.Make(70, 70, {"_NET_WM_WINDOW_TYPE_UTILITY"}, -1, None, "", "tool");
  Window wUtilNormal = hw.Make(
      80, 80, {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NORMAL"}, -1, None, "", "both");
  Window wDialog = hw.Make(90, 90, {"_NET_WM_WINDOW_TYPE_DIALOG"}, -1, wNormal, "", "dialog");
  Window wDock = hw.Make(0, 700, {"_NET_WM_WINDOW_TYPE_DOCK"}, -1, None, "", "dock");
  Window wDesktop = hw.Make(0, 0, {"_NET_WM_WINDOW_TYPE_DESKTOP"}, -1, None, "", "desk");
  Window wElsewhere = hw.Make(100, 100, {}, 1, None, "", "elsewhere");

  std::unique_ptr<corvane::platform::IDesktopWindows> pDesk =
      corvane::platform::OpenX11Desktop(nullptr, nullptr);
  ASSERT_NE(pDesk, nullptr);
  auto Listed = [&](Window w) {
    std::vector<corvane::platform::DesktopWindow> v = pDesk->vEnumWindows();
    return std::find(v.begin(), v.end(), w) != v.end();
  };
  ASSERT_TRUE(WaitFor([&] { return Listed(wDialog) && Listed(wUtilNormal); }));
  EXPECT_FALSE(Listed(wDock));
  EXPECT_FALSE(Listed(wDesktop));
  EXPECT_FALSE(Listed(wElsewhere));

  // Top of the stacking order first: the last mapped ordinary window comes
  // before the first one.
  std::vector<corvane::platform::DesktopWindow> v = pDesk->vEnumWindows();
  auto Pos = [&](Window w) { return std::find(v.begin(), v.end(), w) - v.begin(); };
  EXPECT_LT(Pos(wUtilNormal), Pos(wNormal));

  EXPECT_EQ(pDesk->vGetTitle(wNormal, 255),
            "\xC3\x9C"
            "ber");
  EXPECT_EQ(pDesk->vGetTitle(wNormal, 1), "");  // never half a character
  EXPECT_EQ(pDesk->vGetTitle(wLatin, 255), "plain");
  EXPECT_EQ(pDesk->vGetExStyle(wUtility), corvane::platform::kExToolWindow);
  EXPECT_NE(pDesk->vGetExStyle(wUtilNormal), corvane::platform::kExToolWindow);
  EXPECT_EQ(pDesk->vGetOwner(wDialog), wNormal);
  EXPECT_EQ(pDesk->vGetOwner(wNormal), 0u);
  EXPECT_TRUE(pDesk->vIsVisible(wNormal));

  // Minimised: not visible; shown again by raising it into place.
  pDesk->vMinimize(wLatin);
  EXPECT_TRUE(WaitFor([&] { return !pDesk->vIsVisible(wLatin); }, 10));
  pDesk->vSetWindowPos(wLatin, 200, 150, 300, 200);
  EXPECT_TRUE(WaitFor([&] { return pDesk->vIsVisible(wLatin); }, 10));
  EXPECT_TRUE(WaitFor(
      [&] {
        corvane::platform::DesktopRect r;
        return pDesk->vGetRect(wLatin, &r) && r.left == 200 && r.top == 150 && r.right == 500 &&
               r.bottom == 350;
      },
      10));

  // A window that is gone: errors are trapped, answers are empty.
  XDestroyWindow(hw.dpy(), wUtility);
  XSync(hw.dpy(), False);
  corvane::platform::DesktopRect r;
  EXPECT_FALSE(pDesk->vGetRect(wUtility, &r));
  EXPECT_FALSE(pDesk->vIsVisible(wUtility));
  EXPECT_EQ(pDesk->vGetTitle(wUtility, 255), "");
  pDesk->vSetWindowPos(wUtility, 0, 0, 10, 10);
  pDesk->vMinimize(wUtility);
  EXPECT_FALSE(pDesk->vIsWindow(wUtility));
  EXPECT_TRUE(pDesk->vIsWindow(wNormal));
}

namespace {

// A window's frame as the user sees it: its client area grown by the
// window manager's _NET_FRAME_EXTENTS (left, right, top, bottom).
Geometry Frame(const std::string& strWindow) {
  Geometry g = corvane_test::ReadGeometry(strWindow);
  std::string str = Output({"xprop", "-id", strWindow, "_NET_FRAME_EXTENTS"});
  int l = 0, r = 0, t = 0, b = 0;
  size_t n = str.find("= ");
  if (n == std::string::npos || sscanf(str.c_str() + n + 2, "%d, %d, %d, %d", &l, &r, &t, &b) != 4)
    return Geometry{};
  return Geometry{g.x - l, g.y - t, g.w + l + r, g.h + t + b};
}

// Four ordinary windows under openbox with its title bars and borders:
// unclutter tiles what the user sees. The frames fill the screen less its
// bottom 30 pixels without overlapping, every title bar on the screen;
// restore puts each client area back exactly.
TEST(DesktopFramesE2eTest, UnclutterTilesFramesAndRestoreIsExact) {
  ScopedCorvaneEnv env;
  corvane_test::XProgramEnv xEnv;
  corvane_test::XServer server;
  ASSERT_TRUE(server.Start()) << "Xvfb and openbox could not be started";
  std::string strToolbar;
  pid_t vantrel = corvane_test::StartToolbar(&strToolbar);
  ASSERT_FALSE(strToolbar.empty());
  ASSERT_TRUE(corvane_test::WaitForChannel());
  ASSERT_EQ(Post({"toggle"}), 0);
  ASSERT_TRUE(WaitFor([] { return FindWindow("Lumora Toolbar").empty(); }));
  const char* aszTitles[] = {"One", "Two", "Three", "Four"};
  std::vector<pid_t> vClients;
  std::vector<std::string> vIds;
  for (int i = 0; i < 4; ++i) {
    const std::string strGeometry = std::to_string(160 + 10 * i) + "x120+" +
                                    std::to_string(80 + 150 * i) + "+" +
                                    std::to_string(90 + 100 * i);
    vClients.push_back(Start({"xlogo", "-geometry", strGeometry, "-title", aszTitles[i]}));
    ASSERT_TRUE(WaitFor([&] { return !FindWindow(aszTitles[i]).empty(); })) << aszTitles[i];
    vIds.push_back(FindWindow(aszTitles[i]));
    ASSERT_TRUE(WaitFor([&] { return Frame(vIds.back()).w > Read(vIds.back()).w; }))
        << "no frame around " << aszTitles[i];
  }
  std::vector<Geometry> vBefore;
  for (const std::string& strId : vIds) vBefore.push_back(Read(strId));

  ASSERT_EQ(Post({"unclutter"}), 0);
  // Four Xvfb pixels: 1024 x 768, less 30 at the bottom; the column of
  // three shares 738 rows.
  const Geometry kArea{0, 0, 1024, 738};
  std::vector<Geometry> vFrames;
  auto Tiled = [&] {
    vFrames.clear();
    for (const std::string& strId : vIds) vFrames.push_back(Frame(strId));
    int64_t nCovered = 0;
    for (const Geometry& f : vFrames) {
      if (f.x < kArea.x || f.y < kArea.y || f.x + f.w > kArea.x + kArea.w ||
          f.y + f.h > kArea.y + kArea.h)
        return false;
      nCovered += int64_t{f.w} * f.h;
    }
    for (size_t i = 0; i < vFrames.size(); ++i)
      for (size_t j = i + 1; j < vFrames.size(); ++j) {
        const Geometry& a = vFrames[i];
        const Geometry& b = vFrames[j];
        if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) return false;
      }
    return nCovered == int64_t{kArea.w} * kArea.h;
  };
  EXPECT_TRUE(WaitFor(Tiled, 10)) << "frames: " << vFrames[0] << vFrames[1] << vFrames[2]
                                  << vFrames[3];
  // The top of the stacking order (the last started) has the large area.
  EXPECT_EQ(Frame(vIds[3]), (Geometry{0, 0, 820, 738}));
  EXPECT_GT(Read(vIds[3]).y, 0) << "its title bar is on the screen";
  corvane_test::Screenshot("desktop/frames_tiled.png");

  ASSERT_EQ(Post({"restore"}), 0);
  for (size_t i = 0; i < vIds.size(); ++i) {
    EXPECT_TRUE(WaitFor([&] { return Read(vIds[i]) == vBefore[i]; }, 10))
        << aszTitles[i] << ": " << Read(vIds[i]) << " vs " << vBefore[i];
  }
  for (pid_t pid : vClients) Stop(pid);
  Stop(vantrel);
}

}  // namespace

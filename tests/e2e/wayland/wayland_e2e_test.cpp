// The toolbar in a Wayland session: mutter, headless, with XWayland
// (wayland_session.h), one compositor per test program run. The session
// says XDG_SESSION_TYPE=wayland and names no desktop, so Qt would pick its
// native Wayland platform (installed) by itself; the toolbar must still
// come up as an X11 window with everything the X11 desktop gives it:
// placement in the bottom right corner, kept above new windows, back from
// the close box (minimised) by corvane-post toggle, the same size after
// hiding and showing, and the desktop arrangement of X11 windows. A
// platform the user chose is kept; without an X display the toolbar runs
// natively and says once what it cannot do. The notification area is a
// status-notifier watcher and host on the session's bus
// (corvane-test-sni-host), as an AppIndicator extension or Plasma's panel
// provides it.
//
// The tests are skipped, saying so, only when mutter is not installed.
// Screenshots of the toolbar go to <build>/artifacts/wayland/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"
#include "wayland_session.h"
#include "x_session.h"

extern char** environ;

using corvane_test::Args;
using corvane_test::FindWindow;
using corvane_test::Geometry;
using corvane_test::kBin;
using corvane_test::Output;
using corvane_test::Post;
using corvane_test::ReadFile;
using corvane_test::ReadGeometry;
using corvane_test::RunOurs;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using corvane_test::Stop;
using corvane_test::WaitFor;
using corvane_test::WaylandSession;

namespace {

constexpr char kToolbarTitle[] = "^Lumora Toolbar$";

// Starts a program with its standard error going to the file strErr (and
// its standard input from a pipe whose writing end goes to *pnIn, and its
// standard output to a pipe whose reading end goes to *pnOut, when given);
// returns its pid or -1.
pid_t StartRedirected(const Args& vArgs, const std::string& strErr, int* pnIn = nullptr,
                      int* pnOut = nullptr) {
  int aIn[2] = {-1, -1};
  int aOut[2] = {-1, -1};
  if ((pnIn != nullptr && pipe2(aIn, O_CLOEXEC) != 0) ||
      (pnOut != nullptr && pipe2(aOut, O_CLOEXEC) != 0))
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (pnIn != nullptr) posix_spawn_file_actions_adddup2(&actions, aIn[0], 0);
  if (pnOut != nullptr) posix_spawn_file_actions_adddup2(&actions, aOut[1], 1);
  std::vector<char*> argv;
  for (const std::string& s : vArgs) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pnIn != nullptr) {
    close(aIn[0]);
    *pnIn = aIn[1];
  }
  if (pnOut != nullptr) {
    close(aOut[1]);
    *pnOut = aOut[0];
  }
  return pid;
}

// The lines a program writes to a pipe, read as they come.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() {
    if (fd_ >= 0) close(fd_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Waits (nSeconds at most) for a line that starts with strPrefix and
  // returns it ("" on time-out). Lines before it are passed over.
  std::string WaitLine(const std::string& strPrefix, int nSeconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
    for (;;) {
      size_t nEnd;
      while ((nEnd = strBuffer_.find('\n')) != std::string::npos) {
        std::string strLine = strBuffer_.substr(0, nEnd);
        strBuffer_.erase(0, nEnd + 1);
        strSeen_ += strLine + "\n";
        if (strLine.rfind(strPrefix, 0) == 0) return strLine;
      }
      const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
      if (nLeft <= 0 || fd_ < 0) return "";
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(nLeft)) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof(buf));
      if (n <= 0) {
        close(fd_);
        fd_ = -1;
        continue;
      }
      strBuffer_.append(buf, static_cast<size_t>(n));
    }
  }
  // Every line passed so far.
  const std::string& Seen() const { return strSeen_; }

 private:
  int fd_;                 // the pipe's reading end; -1 once it closed
  std::string strBuffer_;  // read, not yet split
  std::string strSeen_;    // lines handed out or passed over
};

// One line of xprop's answer for a property of a window ("" when unset).
std::string Property(const std::string& strWindow, const char* szName) {
  return corvane_test::FirstLine(Output({"xprop", "-id", strWindow, szName}));
}

bool Iconic(const std::string& strWindow) {
  return Output({"xprop", "-id", strWindow, "WM_STATE"}).find("Iconic") != std::string::npos;
}

bool NormalState(const std::string& strWindow) {
  return Output({"xprop", "-id", strWindow, "WM_STATE"}).find("Normal") != std::string::npos &&
         corvane_test::WindowViewable(strWindow);
}

// A window's outer rectangle: its client area grown by _NET_FRAME_EXTENTS.
Geometry Outer(const std::string& strWindow) {
  Geometry g = ReadGeometry(strWindow);
  const std::string strExtents = Property(strWindow, "_NET_FRAME_EXTENTS");
  int l = 0, r = 0, t = 0, b = 0;
  const size_t nEq = strExtents.find('=');
  if (nEq != std::string::npos &&
      sscanf(strExtents.c_str() + nEq + 1, " %d, %d, %d, %d", &l, &r, &t, &b) == 4) {
    g.x -= l;
    g.y -= t;
    g.w += l + r;
    g.h += t + b;
  }
  return g;
}

// The same geometry read twice, 300 ms apart (an animation or the window
// manager has settled); the last reading.
Geometry Settled(const std::string& strWindow) {
  Geometry g = ReadGeometry(strWindow);
  WaitFor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Geometry gNow = ReadGeometry(strWindow);
    const bool bSame = gNow == g;
    g = gNow;
    return bSame;
  });
  return g;
}

// Whether the window comes to the client rectangle g (within 10 seconds:
// a restore from minimised ends when the window manager is done) and is
// still there half a second later.
bool ComesBackTo(const std::string& strWindow, const Geometry& g) {
  if (!WaitFor([&] { return ReadGeometry(strWindow) == g; }, 10)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return ReadGeometry(strWindow) == g;
}

// The windows of _NET_CLIENT_LIST_STACKING, bottom first, as numbers.
std::vector<unsigned long> Stacking() {
  const std::string str = Output({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
  std::vector<unsigned long> v;
  size_t nPos = str.find('#');
  while (nPos != std::string::npos && (nPos = str.find("0x", nPos)) != std::string::npos) {
    v.push_back(std::stoul(str.substr(nPos), nullptr, 16));
    nPos += 2;
  }
  return v;
}

class WaylandE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!corvane_test::OnPath("mutter")) {
      strSkip_ =
          "mutter is not installed (scripts/install-deps installs it): no Wayland session to "
          "test in";
      return;
    }
    pSession_ = std::make_unique<WaylandSession>();
    if (!pSession_->Start(&strWhy_)) pSession_.reset();
  }
  static void TearDownTestSuite() { pSession_.reset(); }

  void SetUp() override {
    if (!strSkip_.empty()) GTEST_SKIP() << strSkip_;
    ASSERT_NE(pSession_, nullptr) << "the Wayland session did not start: " << strWhy_;
    // Qt chooses its platform by itself in these tests.
    unsetenv("QT_QPA_PLATFORM");
  }
  void TearDown() override {
    Stop(vantrel_);
    for (pid_t pid : vClients_) Stop(pid);
    Stop(host_);
  }

  // Starts the toolbar; returns its X window id text ("" when no X window
  // showed within 20 seconds). Its standard error goes to strErr_.
  std::string StartToolbar() {
    vantrel_ = StartRedirected({kBin + "/vantrel"}, strErr_);
    EXPECT_GT(vantrel_, 0);
    std::string strWindow;
    WaitFor([&] {
      strWindow = FindWindow(kToolbarTitle);
      return !strWindow.empty();
    });
    return strWindow;
  }

  // Starts an X11 client (xclock) with this geometry; its window id text.
  std::string StartClient(const std::string& strName, const std::string& strGeometry) {
    const pid_t pid = corvane_test::Start({"xclock", "-title", strName, "-geometry", strGeometry});
    EXPECT_GT(pid, 0);
    vClients_.push_back(pid);
    std::string strWindow;
    WaitFor([&] {
      strWindow = FindWindow("^" + strName + "$");
      return !strWindow.empty();
    });
    return strWindow;
  }

  void SetSetting(const char* szName, int nValue) {
    ASSERT_EQ(RunOurs("corvane-reg",
                      {"add", "HKCU\\Software\\Corvane\\Taskbar", szName, std::to_string(nValue)}),
              0);
  }

  static inline std::unique_ptr<WaylandSession> pSession_;
  static inline std::string strSkip_;  // why the tests are skipped ("" when they run)
  static inline std::string strWhy_;   // why the session did not start

  ScopedCorvaneEnv env_;
  ScopedSetEnv lsan_{"LSAN_OPTIONS", std::string("suppressions=") + CORVANE_SOURCE_DIR +
                                         "/scripts/lsan.supp:print_suppressions=0"};
  ScopedSetEnv asan_{"ASAN_OPTIONS", corvane_test::AsanOptionsForX()};
  const std::string strErr_ = (env_.root() / "vantrel.err").string();
  pid_t vantrel_ = -1;
  pid_t host_ = -1;
  std::vector<pid_t> vClients_;
};

TEST_F(WaylandE2eTest, ComesUpOnXWaylandInTheBottomRightCornerAboveNewWindows) {
  const std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << "no X11 window titled Lumora Toolbar on XWayland:\n"
                                  << ReadFile(strErr_);
  Settled(strWindow);
  const Geometry outer = Outer(strWindow);
  EXPECT_EQ(outer.x + outer.w, WaylandSession::kWidth) << outer;
  EXPECT_EQ(outer.y + outer.h, WaylandSession::kHeight - 30) << outer;
  EXPECT_NE(Property(strWindow, "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  EXPECT_EQ(ReadFile(strErr_).find("Wayland"), std::string::npos) << ReadFile(strErr_);
  corvane_test::Screenshot("wayland/toolbar.png", strWindow);

  // A new window over it, activated: the toolbar stays above it.
  const std::string strClient = StartClient("corvane-wl-cover", "700x500+500+250");
  ASSERT_FALSE(strClient.empty());
  Output({"xdotool", "windowactivate", strClient});
  const unsigned long nToolbar = std::stoul(strWindow);
  const unsigned long nClient = std::stoul(strClient);
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<unsigned long> v = Stacking();
        const auto itToolbar = std::find(v.begin(), v.end(), nToolbar);
        const auto itClient = std::find(v.begin(), v.end(), nClient);
        return itToolbar != v.end() && itClient != v.end() && itToolbar > itClient;
      },
      10))
      << Output({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
}

TEST_F(WaylandE2eTest, CloseBoxMinimisesAndToggleBringsItBack) {
  const std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << ReadFile(strErr_);
  ASSERT_TRUE(corvane_test::WaitForChannel());
  const Geometry before = Settled(strWindow);
  // No notification area: the close box minimises.
  Output({"wmctrl", "-c", "Lumora Toolbar"});
  ASSERT_TRUE(WaitFor([&] { return Iconic(strWindow); }, 10))
      << Output({"xprop", "-id", strWindow, "WM_STATE", "_NET_WM_STATE"});
  // mutter keeps a minimised window mapped: each toggle must restore or
  // minimise it for real.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Post({"toggle"}), 0);
    if (i % 2 == 0) {
      EXPECT_TRUE(WaitFor([&] { return NormalState(strWindow) && !Iconic(strWindow); }, 10))
          << "toggle " << i + 1 << " did not bring the toolbar back: "
          << Output({"xprop", "-id", strWindow, "WM_STATE", "_NET_WM_STATE"});
      EXPECT_TRUE(ComesBackTo(strWindow, before)) << ReadGeometry(strWindow) << " vs " << before;
    } else {
      EXPECT_TRUE(WaitFor([&] { return Iconic(strWindow); }, 10)) << "toggle " << i + 1;
    }
  }
}

TEST_F(WaylandE2eTest, KeepsItsSizeOverHideAndShow) {
  SetSetting("AnimateWindows", 1);
  const std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << ReadFile(strErr_);
  ASSERT_TRUE(corvane_test::WaitForChannel());
  const Geometry before = Settled(strWindow);
  const Geometry outerBefore = Outer(strWindow);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Post({"toggle"}), 0);
    ASSERT_TRUE(WaitFor([&] { return Iconic(strWindow); }, 10)) << "cycle " << i;
    ASSERT_EQ(Post({"toggle"}), 0);
    ASSERT_TRUE(WaitFor([&] { return NormalState(strWindow) && !Iconic(strWindow); }, 10))
        << "cycle " << i;
    EXPECT_TRUE(ComesBackTo(strWindow, before))
        << "cycle " << i << ": " << ReadGeometry(strWindow) << " vs " << before;
    EXPECT_EQ(Outer(strWindow), outerBefore) << "cycle " << i;
  }
  corvane_test::Screenshot("wayland/after-hide-and-show.png", strWindow);
}

TEST_F(WaylandE2eTest, UnclutterAndRestoreMoveX11Windows) {
  const std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << ReadFile(strErr_);
  ASSERT_TRUE(corvane_test::WaitForChannel());
  const std::string strA = StartClient("corvane-wl-a", "300x200+100+100");
  const std::string strB = StartClient("corvane-wl-b", "250x180+450+300");
  ASSERT_FALSE(strA.empty());
  ASSERT_FALSE(strB.empty());
  const Geometry a = Settled(strA);
  const Geometry b = Settled(strB);
  // Only the two clients take part: the toolbar is hidden first.
  ASSERT_EQ(Post({"toggle"}), 0);
  ASSERT_TRUE(WaitFor([&] { return Iconic(strWindow); }, 10));

  ASSERT_EQ(Post({"unclutter"}), 0);
  // The side column is a fifth of the screen wide: one window left of it,
  // the other in it.
  const int nSide = WaylandSession::kWidth / 5;
  const int nMain = WaylandSession::kWidth - nSide;
  EXPECT_TRUE(WaitFor([&] {
    const Geometry ga = Outer(strA);
    const Geometry gb = Outer(strB);
    return std::min(ga.x, gb.x) == 0 && std::max(ga.x, gb.x) == nMain &&
           ga.w + gb.w == nMain + nSide;
  })) << Outer(strA)
      << " " << Outer(strB);

  ASSERT_EQ(Post({"restore"}), 0);
  EXPECT_TRUE(WaitFor([&] { return ReadGeometry(strA) == a && ReadGeometry(strB) == b; }))
      << ReadGeometry(strA) << " vs " << a << ", " << ReadGeometry(strB) << " vs " << b;
}

TEST_F(WaylandE2eTest, APlatformTheUserChoseIsKept) {
  // The user asks for Qt's Wayland platform: a native Wayland window, no X11
  // window, and no complaint about a missing X display.
  ScopedSetEnv platform("QT_QPA_PLATFORM", "wayland");
  vantrel_ = StartRedirected({kBin + "/vantrel"}, strErr_);
  ASSERT_GT(vantrel_, 0);
  ASSERT_TRUE(corvane_test::WaitForChannel()) << ReadFile(strErr_);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(FindWindow(kToolbarTitle, false), "");
  EXPECT_EQ(ReadFile(strErr_).find("no X display"), std::string::npos) << ReadFile(strErr_);
}

TEST_F(WaylandE2eTest, WithoutAnXDisplayItRunsNativelyAndSaysSoOnce) {
  const std::string strDisplay = pSession_->display();
  unsetenv("DISPLAY");
  vantrel_ = StartRedirected({kBin + "/vantrel"}, strErr_);
  setenv("DISPLAY", strDisplay.c_str(), 1);
  ASSERT_GT(vantrel_, 0);
  ASSERT_TRUE(corvane_test::WaitForChannel()) << ReadFile(strErr_);
  // Hiding and showing work natively too (withdrawn, then shown anew).
  EXPECT_EQ(Post({"toggle"}), 0);
  EXPECT_EQ(Post({"toggle"}), 0);
  int nStatus = 0;
  EXPECT_EQ(waitpid(vantrel_, &nStatus, WNOHANG), 0) << "the toolbar must keep running";
  EXPECT_EQ(FindWindow(kToolbarTitle, false), "");
  const std::string strErr = ReadFile(strErr_);
  const std::string strSaid = "vantrel: no X display in this Wayland session";
  const size_t nFirst = strErr.find(strSaid);
  EXPECT_NE(nFirst, std::string::npos) << strErr;
  EXPECT_EQ(strErr.find(strSaid, nFirst + 1), std::string::npos) << "said more than once:\n"
                                                                 << strErr;
  EXPECT_NE(strErr.find("above other windows"), std::string::npos) << strErr;
}

TEST_F(WaylandE2eTest, StatusNotifierIconRegistersTogglesAndOpensTheMenu) {
  // A host that ended early must fail the test, not end it by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int nIn = -1, nOut = -1;
  host_ = StartRedirected({kBin + "/corvane-test-sni-host"}, (env_.root() / "host.err").string(),
                          &nIn, &nOut);
  ASSERT_GT(host_, 0);
  LineReader host(nOut);
  ASSERT_NE(host.WaitLine("ready"), "") << ReadFile(env_.root() / "host.err");
  auto Command = [nIn](const std::string& strCommand) {
    const std::string strLine = strCommand + "\n";
    return write(nIn, strLine.data(), strLine.size()) == static_cast<ssize_t>(strLine.size());
  };

  const std::string strWindow = StartToolbar();
  ASSERT_FALSE(strWindow.empty()) << ReadFile(strErr_);
  const std::string strItem = host.WaitLine("item ");
  ASSERT_NE(strItem, "") << "no item registered with the watcher:\n"
                         << host.Seen() << ReadFile(strErr_);
  EXPECT_NE(host.WaitLine("status "), "") << host.Seen();

  // Activation (a left click) hides the toolbar behind its icon: withdrawn,
  // not minimised; a second one shows it.
  ASSERT_TRUE(Command("activate"));
  EXPECT_NE(host.WaitLine("sent Activate"), "") << host.Seen();
  EXPECT_TRUE(WaitFor([&] { return !corvane_test::WindowViewable(strWindow); }, 10));
  EXPECT_FALSE(Iconic(strWindow));
  ASSERT_TRUE(Command("activate"));
  EXPECT_TRUE(WaitFor([&] { return NormalState(strWindow); }, 10));

  // The context menu (a right click) opens the toolbar's menu.
  const std::string strBefore =
      Output({"xdotool", "search", "--onlyvisible", "--class", "vantrel"});
  ASSERT_TRUE(Command("menu"));
  EXPECT_NE(host.WaitLine("sent ContextMenu"), "") << host.Seen();
  std::string strMenu;
  EXPECT_TRUE(WaitFor([&] {
    std::istringstream ids(Output({"xdotool", "search", "--onlyvisible", "--class", "vantrel"}));
    for (std::string strId; std::getline(ids, strId);) {
      // The menu: a new override-redirect window of the toolbar's.
      if (strId != strWindow && strBefore.find(strId) == std::string::npos &&
          Output({"xwininfo", "-id", strId}).find("Override Redirect State: yes") !=
              std::string::npos) {
        strMenu = strId;
        return true;
      }
    }
    return false;
  })) << "no popup menu of the toolbar among "
      << Output({"xdotool", "search", "--onlyvisible", "--class", "vantrel"}) << "\n"
      << Output({"xwininfo", "-root", "-tree"});
  if (!strMenu.empty()) corvane_test::Screenshot("wayland/tray-menu.png", strMenu);
  Output({"xdotool", "key", "Escape"});

  // The icon goes with the toolbar.
  Stop(vantrel_);
  vantrel_ = -1;
  EXPECT_NE(host.WaitLine("gone "), "") << host.Seen();
  close(nIn);
}

}  // namespace

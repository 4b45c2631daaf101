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

extern char** environ;

namespace fs = std::filesystem;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;
using Args = std::vector<std::string>;

namespace {

const std::string kBin = CORVANE_BIN_DIR;

// Starts a program (PATH search) with the current environment; returns its
// pid or -1.
pid_t Start(const Args& vArgs) {
  std::vector<char*> argv;
  for (const std::string& s : vArgs) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs a shell-free command and returns its standard output.
std::string Output(const Args& vArgs, int* pnStatus = nullptr) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (const std::string& s : vArgs) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int nErr = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string strOut;
  if (nErr == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0) strOut.append(buf, static_cast<size_t>(n));
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    if (pnStatus) *pnStatus = nStatus;
  }
  close(fds[0]);
  return strOut;
}

// Polls fn every 100 ms until it returns true or nSeconds pass.
template <typename Fn>
bool WaitFor(Fn fn, int nSeconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fn()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fn();
}

// Waits for pid to end; returns its wait status or -1 on time-out.
int WaitExit(pid_t pid, int nSeconds = 20) {
  int nStatus = -1;
  bool bDone = WaitFor([&] { return waitpid(pid, &nStatus, WNOHANG) == pid; }, nSeconds);
  return bDone ? nStatus : -1;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitExit(pid, 5) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// One X server with a window manager for the whole program.
class XServer {
 public:
  bool Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      // Xvfb picks a free display and writes its number to fd 3.
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1024x768x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) return false;
    xvfb_ = pid;
    std::string strNumber;
    pollfd pfd{fds[0], POLLIN, 0};
    while (strNumber.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0) break;
      strNumber.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (strNumber.empty() || strNumber.find('\n') == std::string::npos) return false;
    strDisplay_ = ":" + strNumber.substr(0, strNumber.find('\n'));
    setenv("DISPLAY", strDisplay_.c_str(), 1);
    openbox_ = ::Start({"openbox", "--sm-disable"});
    // The window manager is ready once it announces itself on the root.
    return openbox_ > 0 && WaitFor([] {
             return Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                    std::string::npos;
           });
  }
  ~XServer() {
    Stop(openbox_);
    Stop(xvfb_);
  }
  const std::string& display() const { return strDisplay_; }

 private:
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  std::string strDisplay_;
};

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
  ScopedSetEnv asan_{"ASAN_OPTIONS", AsanOptionsForX()};
  pid_t vantrel_ = -1;
  pid_t trayer_ = -1;

  static std::string AsanOptionsForX() {
    const char* szOld = getenv("ASAN_OPTIONS");
    return std::string(szOld != nullptr ? szOld : "") + ":strict_string_checks=0";
  }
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

}  // namespace

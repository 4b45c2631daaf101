// Process and X session helpers for the end-to-end tests: start programs
// without a shell, read their output, poll with a time-out, run one Xvfb
// (on a display number it picks itself) with openbox as window manager,
// start the toolbar and a notification area on it, and read back what the
// X server shows.
//
// Map:
//   programs      Start, Output, WaitFor, WaitExit, Stop, RunOurs, Post
//   X server      XServer (one server and its window manager), XSessionTest
//                 (a test suite sharing one server), XProgramEnv (the
//                 environment our programs get on it), AsanOptionsForX
//   windows       FindWindow, ReadGeometry, WindowViewable, DoubleClickFirstRow,
//                 Screenshot, ArtifactsDir
//   toolbar       StartToolbar, WaitForChannel
//   tray          HasTrayManager, StartTrayer, FindTrayIcon
//   argv records  ReadArgvRecords
//
// Threading: use from the test's main thread; XServer::Start sets DISPLAY
// for the whole process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "scoped_env.h"

extern char** environ;

namespace corvane_test {

using Args = std::vector<std::string>;

inline const std::string kBin = CORVANE_BIN_DIR;

// ---------------------------------------------------------------- programs

// Starts a program (PATH search) with the current environment; returns its
// pid or -1.
inline pid_t Start(const Args& vArgs) {
  std::vector<char*> argv;
  for (const std::string& s : vArgs) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Runs a shell-free command and returns its standard output; its wait
// status goes to *pnStatus (left alone when it could not be started).
inline std::string Output(const Args& vArgs, int* pnStatus = nullptr) {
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

// Polls fn every 100 ms until it returns true or nSeconds pass; returns
// its last answer.
template <typename Fn>
inline bool WaitFor(Fn fn, int nSeconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fn()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return fn();
}

// Waits for pid to end; returns its wait status or -1 on time-out.
inline int WaitExit(pid_t pid, int nSeconds = 20) {
  int nStatus = -1;
  bool bDone = WaitFor([&] { return waitpid(pid, &nStatus, WNOHANG) == pid; }, nSeconds);
  return bDone ? nStatus : -1;
}

// Ends pid (SIGTERM, then SIGKILL after 5 seconds) and reaps it. Nothing
// for pid <= 0.
inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  if (WaitExit(pid, 5) == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Runs one of our programs (kBin/strProgram) to its end; returns its exit
// code, or -1 when it did not exit normally. Its standard output goes to
// *pstrOut.
inline int RunOurs(const std::string& strProgram, const Args& vArgs,
                   std::string* pstrOut = nullptr) {
  Args v = {kBin + "/" + strProgram};
  v.insert(v.end(), vArgs.begin(), vArgs.end());
  int nStatus = -1;
  std::string strOut = Output(v, &nStatus);
  if (pstrOut != nullptr) *pstrOut = strOut;
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// corvane-post with these arguments; its exit code.
inline int Post(const Args& vArgs) {
  return RunOurs("corvane-post", vArgs);
}

// The first line of a text (a window id printed by xdotool).
inline std::string FirstLine(const std::string& str) {
  return str.substr(0, str.find('\n'));
}

// ---------------------------------------------------------------- X server

// One X server (Xvfb, 1024 x 768, on a display number it picks itself)
// with openbox as its window manager. Stopped with the object.
class XServer {
 public:
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  ~XServer() {
    Stop(openbox_);
    Stop(xvfb_);
  }

  // Starts both and sets DISPLAY; true once the window manager announces
  // itself on the root window. strOpenboxRc: openbox's configuration text
  // (empty: its default).
  bool Start(const std::string& strOpenboxRc = std::string()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      // Xvfb picks a free display and writes its number to fd 3.
      dup2(fds[1], 3);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
             "1024x768x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return false;
    }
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

    Args vOpenbox = {"openbox", "--sm-disable"};
    if (!strOpenboxRc.empty()) {
      const std::filesystem::path rc = dir_.path() / "openbox-rc.xml";
      std::ofstream(rc) << strOpenboxRc;
      vOpenbox.insert(vOpenbox.end(), {"--config-file", rc.string()});
    }
    openbox_ = corvane_test::Start(vOpenbox);
    return openbox_ > 0 && WaitFor([] {
             return Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                    std::string::npos;
           });
  }
  const std::string& display() const { return strDisplay_; }

 private:
  TempDir dir_;  // openbox's configuration
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  std::string strDisplay_;
};

// A test suite that shares one X server, started before its first test and
// stopped after its last. Each test first checks that the server runs,
// then runs SetUpSession (the suite's own preparation).
class XSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pX_ = std::make_unique<XServer>();
    if (!pX_->Start()) pX_.reset();
  }
  static void TearDownTestSuite() { pX_.reset(); }

  void SetUp() final {
    ASSERT_NE(pX_, nullptr) << "Xvfb and openbox could not be started";
    SetUpSession();
  }
  virtual void SetUpSession() {}

  static inline std::unique_ptr<XServer> pX_;
};

// ASAN_OPTIONS for a program of ours that talks to an X server: the
// keyboard library under Qt's X platform reads past a string it duplicates
// (strndup), which strict string checks would report; everything else stays
// as the test run set it.
inline std::string AsanOptionsForX() {
  const char* szOld = getenv("ASAN_OPTIONS");
  return std::string(szOld != nullptr ? szOld : "") + ":strict_string_checks=0";
}

// The session bus our programs are given: the test run's own when it has
// one, else an address where no bus listens. Without any address the bus
// library forks a helper ("autolaunch") from a thread of its own, and the
// sanitizer runtime does not keep its allocator usable across a fork: the
// child can stop on a lock another thread held, and the program waits for
// it for ever.
inline std::string SessionBusForX() {
  const char* szOld = getenv("DBUS_SESSION_BUS_ADDRESS");
  return szOld != nullptr && szOld[0] != '\0' ? szOld : "unix:path=/dev/null/no-bus";
}

// The environment our programs get on the test's X server, for the
// object's lifetime: Qt's X platform (whatever platform the test program
// itself was given), the leak suppressions by absolute path (the programs
// run in other folders), the X-safe sanitizer options and a session bus
// address (SessionBusForX).
class XProgramEnv {
 private:
  ScopedSetEnv qpa_{"QT_QPA_PLATFORM", "xcb"};
  ScopedSetEnv lsan_{"LSAN_OPTIONS", std::string("suppressions=") + CORVANE_SOURCE_DIR +
                                         "/scripts/lsan.supp:print_suppressions=0"};
  ScopedSetEnv asan_{"ASAN_OPTIONS", AsanOptionsForX()};
  ScopedSetEnv bus_{"DBUS_SESSION_BUS_ADDRESS", SessionBusForX()};
};

// ---------------------------------------------------------------- windows

// The first window whose name matches strPattern (an xdotool regular
// expression), among the shown ones unless bVisible is false; its id text,
// or "" when there is none.
inline std::string FindWindow(const std::string& strPattern, bool bVisible = true) {
  Args v = {"xdotool", "search"};
  if (bVisible) v.push_back("--onlyvisible");
  v.insert(v.end(), {"--name", strPattern});
  return FirstLine(Output(v));
}

// A window's client area in root coordinates; -1 for what could not be read.
struct Geometry {
  int x = -1;
  int y = -1;
  int w = -1;
  int h = -1;
  bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << "(" << g.x << ", " << g.y << ", " << g.w << ", " << g.h << ")";
}

// The client area of the window with this id text, from xwininfo.
inline Geometry ReadGeometry(const std::string& strWindow) {
  std::string strInfo = Output({"xwininfo", "-id", strWindow});
  auto Field = [&](const char* szName) {
    size_t n = strInfo.find(szName);
    return n == std::string::npos ? -1 : std::stoi(strInfo.substr(n + strlen(szName)));
  };
  return Geometry{Field("Absolute upper-left X:"), Field("Absolute upper-left Y:"), Field("Width:"),
                  Field("Height:")};
}

// Whether the window is mapped and shown.
inline bool WindowViewable(const std::string& strWindow) {
  return Output({"xwininfo", "-id", strWindow}).find("IsViewable") != std::string::npos;
}

// Double-clicks the first row of the toolbar's list (40, 48 pixels into its
// client area). False when the window's place could not be read.
inline bool DoubleClickFirstRow(const std::string& strWindow) {
  Geometry g = ReadGeometry(strWindow);
  if (g.x < 0 || g.y < 0) return false;
  Output({"xdotool", "mousemove", std::to_string(g.x + 40), std::to_string(g.y + 48), "click",
          "--repeat", "2", "--delay", "80", "1"});
  return true;
}

// <build>/artifacts, where the tests keep their screenshots; created.
inline std::filesystem::path ArtifactsDir() {
  std::filesystem::path dir = std::filesystem::path(kBin).parent_path() / "artifacts";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// Saves a picture of the window (the whole screen for "root") in
// ArtifactsDir()/strName (a relative path; its folders are created),
// replacing an older one; returns the file's size (0 when none was
// written).
inline uintmax_t Screenshot(const std::string& strName, const std::string& strWindow = "root") {
  const std::filesystem::path file = ArtifactsDir() / strName;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::filesystem::remove(file, ec);
  Output({"import", "-window", strWindow, file.string()});
  uintmax_t nSize = std::filesystem::file_size(file, ec);
  return ec ? 0 : nSize;
}

// What a process is doing, for a test that waited for it in vain: whether
// it runs, each thread's name and the kernel function it waits in, and its
// child processes the same way (one level).
inline std::string DescribeProcess(pid_t pid) {
  namespace fs = std::filesystem;
  auto Line = [](const fs::path& dir) {
    std::string strName = FirstLine(ReadFile(dir / "comm"));
    std::string strWait = ReadFile(dir / "wchan");
    return strName + " in " + (strWait.empty() || strWait == "0" ? "(running)" : strWait);
  };
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  if (!fs::exists(proc / "task", ec)) return "  process " + std::to_string(pid) + " has ended\n";
  std::string strText;
  for (const auto& task : fs::directory_iterator(proc / "task", ec))
    strText += "  thread " + task.path().filename().string() + ": " + Line(task.path()) + "\n";
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    std::string strChildren = ReadFile(task.path() / "children");
    size_t nPos = 0;
    while ((nPos = strChildren.find_first_of("0123456789", nPos)) != std::string::npos) {
      size_t nEnd = strChildren.find(' ', nPos);
      std::string strChild = strChildren.substr(nPos, nEnd - nPos);
      strText += "  child " + strChild + ": " + Line(fs::path("/proc") / strChild) + "\n";
      nPos = nEnd;
    }
  }
  return strText;
}

// ---------------------------------------------------------------- toolbar

// Starts kBin/vantrel and waits until its window "Lumora Toolbar" shows;
// returns its pid (-1 when it could not start) and the window's id text
// in *pstrWindow ("" when none showed within 20 seconds).
inline pid_t StartToolbar(std::string* pstrWindow) {
  pid_t pid = Start({kBin + "/vantrel"});
  std::string strWindow;
  if (pid > 0) {
    WaitFor([&] {
      strWindow = FindWindow("^Lumora Toolbar$");
      return !strWindow.empty();
    });
    if (strWindow.empty())
      fprintf(stderr, "no toolbar window within 20 s:\n%s", DescribeProcess(pid).c_str());
  }
  if (pstrWindow != nullptr) *pstrWindow = strWindow;
  return pid;
}

// Waits until the running toolbar's message channel answers (WM_USER+44).
inline bool WaitForChannel() {
  return WaitFor([] { return Post({"message", "1068"}) == 0; });
}

// ---------------------------------------------------------------- tray

// Whether a notification area owns the tray selection of screen 0.
inline bool HasTrayManager() {
  Display* pDisplay = XOpenDisplay(nullptr);
  if (pDisplay == nullptr) return false;
  Atom atom = XInternAtom(pDisplay, "_NET_SYSTEM_TRAY_S0", False);
  bool bOwned = XGetSelectionOwner(pDisplay, atom) != None;
  XCloseDisplay(pDisplay);
  return bOwned;
}

// Starts trayer in the top right corner and waits until it owns the
// notification area; returns its pid and its panel window's id text in
// *pstrPanel ("" when it did not come within 20 seconds).
inline pid_t StartTrayer(std::string* pstrPanel) {
  pid_t pid = Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "true", "--transparent", "false"});
  std::string strPanel;
  if (pid > 0) {
    WaitFor([&] {
      strPanel = FirstLine(Output({"xdotool", "search", "--classname", "^panel$"}));
      return !strPanel.empty() && HasTrayManager();
    });
  }
  if (pstrPanel != nullptr) *pstrPanel = strPanel;
  return pid;
}

// A window's size and absolute position from one line of `xwininfo -tree`
// (`0x600009 "vantrel": (...)  22x30+0+0  +1001+1`). False when the line
// has no geometry.
inline bool TreeLineGeometry(const std::string& strLine, int* pnWidth, int* pnHeight, int* px,
                             int* py) {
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

// Finds the toolbar's icon embedded in the panel; fills its centre on the
// screen. False when it is not there.
inline bool FindTrayIcon(const std::string& strPanel, int* px, int* py) {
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

// ---------------------------------------------------------------- argv records

// The command lines the argv recorder wrote into dir (one *.argv file per
// start, arguments separated by NUL), in directory order.
inline std::vector<Args> ReadArgvRecords(const std::filesystem::path& dir) {
  std::vector<Args> v;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() != ".argv") continue;
    std::ifstream in(e.path(), std::ios::binary);
    Args args;
    std::string s;
    while (std::getline(in, s, '\0')) args.push_back(s);
    v.push_back(args);
  }
  return v;
}

}  // namespace corvane_test

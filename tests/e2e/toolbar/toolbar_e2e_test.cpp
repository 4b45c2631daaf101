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
  ScopedSetEnv asan_{"ASAN_OPTIONS", AsanOptionsForX()};
  pid_t vantrel_ = -1;

  static std::string AsanOptionsForX() {
    const char* szOld = getenv("ASAN_OPTIONS");
    return std::string(szOld != nullptr ? szOld : "") + ":strict_string_checks=0";
  }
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

}  // namespace

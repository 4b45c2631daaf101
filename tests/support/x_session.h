// Process and X session helpers for the end-to-end tests: start programs
// without a shell, read their output, poll with a time-out, and run one
// Xvfb (on a free display number) with openbox as window manager.
//
// Threading: use from the test's main thread; XServer::Start sets DISPLAY
// for the whole process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane_test {

using Args = std::vector<std::string>;

inline const std::string kBin = CORVANE_BIN_DIR;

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

// Runs a shell-free command and returns its standard output.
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

// Polls fn every 100 ms until it returns true or nSeconds pass.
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

inline void Stop(pid_t pid) {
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
    openbox_ = corvane_test::Start({"openbox", "--sm-disable"});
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

// ASAN_OPTIONS for a program of ours that talks to an X server: the
// keyboard library under Qt's X platform reads past a string it duplicates
// (strndup), which strict string checks would report; everything else stays
// as the test run set it.
inline std::string AsanOptionsForX() {
  const char* szOld = getenv("ASAN_OPTIONS");
  return std::string(szOld != nullptr ? szOld : "") + ":strict_string_checks=0";
}

}  // namespace corvane_test

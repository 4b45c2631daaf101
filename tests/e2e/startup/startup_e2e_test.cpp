// The real vantrel program: one toolbar per session under simultaneous
// starts and after SIGKILL, a second start that ends at once, the automatic
// start that looks at the arguments only, and descriptors that children
// cannot inherit.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/stores/settings.h"
#include "gtest/gtest.h"
#include "platform/named_event.h"
#include "platform/registry.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

extern char** environ;

namespace {

using corvane::platform::Event;
namespace fs = std::filesystem;

const std::string kVantrel = std::string(CORVANE_BIN_DIR) + "/vantrel";
constexpr int kStillRunning = -100;
constexpr int kNoExit = -101;

// Starts `strPath` with `args`; argv[0] is strArgv0 (the path when empty).
pid_t Spawn(const std::string& strPath, const std::vector<std::string>& args,
            const std::string& strArgv0 = std::string()) {
  std::vector<std::string> strs;
  strs.push_back(strArgv0.empty() ? strPath : strArgv0);
  strs.insert(strs.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strs) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, strPath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The exit code of pid once it ended within nMs; kStillRunning when it did
// not (it is left running); kNoExit when it ended by a signal.
int WaitFor(pid_t pid, int nMs) {
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  for (;;) {
    int nStatus = 0;
    pid_t r = waitpid(pid, &nStatus, WNOHANG);
    if (r == pid) return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : kNoExit;
    if (r < 0 && errno != EINTR) return kNoExit;
    if (std::chrono::steady_clock::now() >= tEnd) return kStillRunning;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool EventExists() {
  return Event::OpenNamed("Vantrel") != nullptr;
}

bool WaitForEvent(bool bExists, int nMs = 10000) {
  for (int i = 0; i < nMs / 5; ++i) {
    if (EventExists() == bExists) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return EventExists() == bExists;
}

// Ends a running toolbar with SIGTERM; it must go in an orderly way.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  int nExit = WaitFor(pid, 15000);
  if (nExit == kStillRunning) {
    kill(pid, SIGKILL);
    WaitFor(pid, 5000);
  }
  EXPECT_EQ(nExit, 0) << "SIGTERM did not end the toolbar cleanly";
}

class StartupE2eTest : public ::testing::Test {
 protected:
  corvane_test::ScopedCorvaneEnv env_;
  corvane_test::ScopedSetEnv qpa_{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(StartupE2eTest, SecondStartEndsAtOnce) {
  pid_t pidFirst = Spawn(kVantrel, {});
  ASSERT_GT(pidFirst, 0);
  ASSERT_TRUE(WaitForEvent(true));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"-auto"}, {"/Regserver"}}) {
    pid_t pidSecond = Spawn(kVantrel, args);
    EXPECT_EQ(WaitFor(pidSecond, 10000), 0);
  }
  EXPECT_EQ(WaitFor(pidFirst, 0), kStillRunning);
  // The Regserver of the second start did nothing.
  corvane::platform::RegKey key;
  EXPECT_EQ(corvane::platform::RegKey::Open(corvane::platform::RegRoot::kClassesRoot,
                                            "AppID\\Vantrel.EXE", &key),
            corvane::platform::kRegFileNotFound);
  Stop(pidFirst);
  EXPECT_FALSE(EventExists());
}

TEST_F(StartupE2eTest, SimultaneousStartsLeaveExactlyOneRunning) {
  for (int nRound = 0; nRound < 50; ++nRound) {
    SCOPED_TRACE(nRound);
    pid_t aPid[2] = {Spawn(kVantrel, {}), Spawn(kVantrel, {})};
    ASSERT_GT(aPid[0], 0);
    ASSERT_GT(aPid[1], 0);
    int aExit[2] = {kStillRunning, kStillRunning};
    for (int i = 0; i < 2000 && aExit[0] == kStillRunning && aExit[1] == kStillRunning; ++i) {
      for (int k = 0; k < 2; ++k) aExit[k] = WaitFor(aPid[k], 0);
      if (aExit[0] == kStillRunning && aExit[1] == kStillRunning)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One ended by itself; the other keeps running.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int k = 0; k < 2; ++k)
      if (aExit[k] == kStillRunning) aExit[k] = WaitFor(aPid[k], 0);
    int nRunning = (aExit[0] == kStillRunning) + (aExit[1] == kStillRunning);
    EXPECT_EQ(nRunning, 1) << aExit[0] << " " << aExit[1];
    EXPECT_TRUE(EventExists());
    for (int k = 0; k < 2; ++k) {
      if (aExit[k] == kStillRunning)
        Stop(aPid[k]);
      else
        EXPECT_EQ(aExit[k], 0);
    }
    if (HasFailure()) break;
  }
}

TEST_F(StartupE2eTest, StartAfterSigkillRuns) {
  for (int nRound = 0; nRound < 20; ++nRound) {
    SCOPED_TRACE(nRound);
    pid_t pid = Spawn(kVantrel, {});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForEvent(true));
    kill(pid, SIGKILL);
    EXPECT_EQ(WaitFor(pid, 10000), kNoExit);
    EXPECT_FALSE(EventExists());
  }
  pid_t pid = Spawn(kVantrel, {});
  ASSERT_TRUE(WaitForEvent(true));
  EXPECT_EQ(WaitFor(pid, 100), kStillRunning);
  Stop(pid);
}

TEST_F(StartupE2eTest, EventDescriptorsAreNotInherited) {
  pid_t pid = Spawn(kVantrel, {});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForEvent(true));
  const std::string strRuntime = (env_.runtimeDir() / "corvane").string();
  int nEventFds = 0;
  const fs::path fdDir = "/proc/" + std::to_string(pid) + "/fd";
  for (const fs::directory_entry& entry : fs::directory_iterator(fdDir)) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path(), ec);
    if (ec || target.string().rfind(strRuntime, 0) != 0) continue;
    ++nEventFds;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       entry.path().filename().string());
    std::string strKey, strFlags;
    while (info >> strKey >> strFlags && strKey != "flags:") {
    }
    ASSERT_EQ(strKey, "flags:");
    unsigned long nFlags = std::stoul(strFlags, nullptr, 8);
    EXPECT_NE(nFlags & O_CLOEXEC, 0u) << target;
  }
  EXPECT_GE(nEventFds, 1);
  Stop(pid);
}

TEST_F(StartupE2eTest, AutoInTheInstallPathIsNotAnAutomaticStart) {
  fs::path dir = env_.root() / "Corvane-Auto Suite";
  fs::create_directories(dir);
  fs::create_symlink(kVantrel, dir / "vantrel");
  const std::string strLink = (dir / "vantrel").string();

  ASSERT_EQ(WriteTaskbarValue("DisableToolbar", 1), 0);
  // With -auto: disabled, ends at once and leaves the setting.
  pid_t pid = Spawn(strLink, {"-auto"});
  EXPECT_EQ(WaitFor(pid, 10000), 0);
  EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), 1);
  // Without: a manual start, even though the path holds "-Auto".
  pid = Spawn(strLink, {});
  ASSERT_TRUE(WaitForEvent(true));
  EXPECT_EQ(WaitFor(pid, 100), kStillRunning);
  EXPECT_EQ(ReadTaskbarValue("DisableToolbar"), 0);
  Stop(pid);
}

TEST_F(StartupE2eTest, RegserverAndUnregserver) {
  using corvane::platform::RegKey;
  using corvane::platform::RegRoot;
  EXPECT_EQ(WaitFor(Spawn(kVantrel, {"/RegServer"}), 10000), 0);
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, "AppID\\Vantrel.EXE", &key),
            corvane::platform::kRegSuccess);
  EXPECT_EQ(WaitFor(Spawn(kVantrel, {"-UnregServer"}), 10000), 0);
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, "AppID\\Vantrel.EXE", &key),
            corvane::platform::kRegFileNotFound);
  EXPECT_EQ(RegKey::Open(RegRoot::kClassesRoot, "AppID", &key), corvane::platform::kRegSuccess);
}

// Without a display the toolbar says so and ends with status 1 instead of
// aborting inside the widget toolkit; the next start is not blocked.
TEST_F(StartupE2eTest, NoDisplayIsReportedWithStatusOne) {
  struct Case {
    const char* szWhat;
    const char* szDisplay;  // null: unset
    const char* szMessage;
  } aCases[] = {
      {"DISPLAY unset", nullptr, "vantrel: cannot open display: DISPLAY is not set"},
      {"no server", ":4711", "vantrel: cannot open display :4711"},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.szWhat);
    const std::string strErr = (env_.root() / "stderr.txt").string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(90);
      unsetenv("QT_QPA_PLATFORM");
      unsetenv("WAYLAND_DISPLAY");
      if (c.szDisplay != nullptr)
        setenv("DISPLAY", c.szDisplay, 1);
      else
        unsetenv("DISPLAY");
      execl(kVantrel.c_str(), kVantrel.c_str(), static_cast<char*>(nullptr));
      _exit(91);
    }
    EXPECT_EQ(WaitFor(pid, 15000), 1);
    std::ifstream in(strErr);
    std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(strText.find(c.szMessage), std::string::npos) << strText;
    EXPECT_FALSE(EventExists());
  }
}

// --help and --version answer on standard output and never start a toolbar;
// an unknown -- switch is refused with status 2.
TEST_F(StartupE2eTest, HelpVersionAndUnknownSwitches) {
  struct Case {
    std::vector<std::string> args;
    int nStatus;
    const char* szStdout;  // a part of standard output
    const char* szStderr;  // a part of standard error
  } aCases[] = {
      {{"--help"}, 0, "usage: vantrel", ""},
      {{"-auto", "--help"}, 0, "Exit status:", ""},
      {{"--version"}, 0, "vantrel (Lumora Toolbar) ", ""},
      {{"--bogus"}, 2, "", "vantrel: unknown switch --bogus"},
      {{"--Regserver"}, 2, "", "unknown switch"},
  };
  const std::string strOut = (env_.root() / "stdout.txt").string();
  const std::string strErr = (env_.root() / "stderr.txt").string();
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.args[0]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fdOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fdOut < 0 || fdErr < 0 || dup2(fdOut, 1) < 0 || dup2(fdErr, 2) < 0) _exit(90);
      std::vector<char*> argv{const_cast<char*>(kVantrel.c_str())};
      for (const std::string& s : c.args) argv.push_back(const_cast<char*>(s.c_str()));
      argv.push_back(nullptr);
      execv(kVantrel.c_str(), argv.data());
      _exit(91);
    }
    EXPECT_EQ(WaitFor(pid, 10000), c.nStatus);
    EXPECT_FALSE(EventExists()) << "no toolbar may start";
    auto Read = [](const std::string& strPath) {
      std::ifstream in(strPath);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_NE(Read(strOut).find(c.szStdout), std::string::npos) << Read(strOut);
    EXPECT_NE(Read(strErr).find(c.szStderr), std::string::npos) << Read(strErr);
  }
  // "--auto" is the automatic start, not an unknown switch.
  pid_t pid = Spawn(kVantrel, {"--auto"});
  ASSERT_TRUE(WaitForEvent(true));
  Stop(pid);
}

// The toolbar on a runtime file system without a free page (a tiny tmpfs,
// mounted in a private mount namespace of the child): the named event
// cannot be made, and that is an error, never SIGBUS. The toolbar says so
// on standard error and goes on without its event (it ends cleanly when
// told to).
TEST_F(StartupE2eTest, FullRuntimeFileSystemEndsNoToolbarWithASignal) {
  const std::string strMount = (env_.root() / "tiny").string();
  ASSERT_EQ(mkdir(strMount.c_str(), 0700), 0);
  const std::string strErr = (env_.root() / "stderr").string();
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0) _exit(77);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("tmpfs", strMount.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) _exit(77);
    if (mkdir((strMount + "/corvane").c_str(), 0700) != 0) _exit(78);
    int fd = open((strMount + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) _exit(78);
    char buf[4096] = {};
    while (write(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
    setenv("XDG_RUNTIME_DIR", strMount.c_str(), 1);
    int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fdErr < 0 || dup2(fdErr, 2) != 2) _exit(78);
    char* argv[] = {const_cast<char*>(kVantrel.c_str()), nullptr};
    execv(argv[0], argv);
    _exit(79);
  }
  int nExit = WaitFor(pid, 3000);
  if (nExit == 77) GTEST_SKIP() << "cannot mount a private tmpfs here";
  ASSERT_NE(nExit, 78) << "could not prepare the full file system";
  ASSERT_NE(nExit, kNoExit) << "the toolbar was ended by a signal";
  if (nExit == kStillRunning) Stop(pid);  // expects a clean exit 0
  std::ifstream in(strErr);
  std::string strMessage((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (nExit != kStillRunning) {
    EXPECT_NE(nExit, 0);
  }
  EXPECT_NE(strMessage.find("vantrel: cannot create the named event \"Vantrel\""),
            std::string::npos)
      << "ended with " << nExit << ", message: " << strMessage;
}

}  // namespace

// Named and private events: existence tied to live holders, atomic
// create-or-detect, auto/manual reset, waking, WaitAny, and that neither a
// killed holder nor a child it started keeps an event alive.
#include "platform/named_event.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/named_event_internal.h"
#include "platform/runtime_dir.h"
#include "scoped_env.h"

extern char** environ;

namespace corvane::platform {
namespace {

using corvane_test::ScopedCorvaneEnv;

class NamedEventTest : public ::testing::Test {
 protected:
  ScopedCorvaneEnv env_;
};

// Waits for a child and returns its exit code (-1 when it did not exit).
int WaitExit(pid_t pid) {
  int nStatus = 0;
  while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Polls until pred() holds or about five seconds pass.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

TEST_F(NamedEventTest, OpenSucceedsExactlyWhileAHolderLives) {
  int nErr = 0;
  EXPECT_EQ(Event::OpenNamed("Vantrel", &nErr), nullptr);
  EXPECT_EQ(nErr, ENOENT);

  bool bExisted = true;
  auto pEvent = Event::CreateNamed("Vantrel", false, true, &bExisted, &nErr);
  ASSERT_NE(pEvent, nullptr) << nErr;
  EXPECT_FALSE(bExisted);

  auto pOpened = Event::OpenNamed("Vantrel", &nErr);
  ASSERT_NE(pOpened, nullptr) << nErr;
  pEvent.reset();
  // The opener is a holder too.
  EXPECT_NE(Event::OpenNamed("Vantrel"), nullptr);
  pOpened.reset();

  EXPECT_EQ(Event::OpenNamed("Vantrel", &nErr), nullptr);
  EXPECT_EQ(nErr, ENOENT);
  EXPECT_FALSE(std::filesystem::exists(env_.runtimeDir() / "corvane" / "Vantrel.event"));
}

TEST_F(NamedEventTest, SecondCreateJoinsAndKeepsModeAndState) {
  bool bExisted = true;
  auto pFirst = Event::CreateNamed("e", /*bManualReset=*/true, /*bInitialState=*/false, &bExisted);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_FALSE(bExisted);
  pFirst->Set();

  auto pSecond =
      Event::CreateNamed("e", /*bManualReset=*/false, /*bInitialState=*/false, &bExisted);
  ASSERT_NE(pSecond, nullptr);
  EXPECT_TRUE(bExisted);
  // Still manual-reset and still signalled.
  EXPECT_EQ(pSecond->Wait(0), WaitResult::kObject0);
  EXPECT_EQ(pSecond->Wait(0), WaitResult::kObject0);
  EXPECT_EQ(pFirst->Wait(0), WaitResult::kObject0);
  pSecond->Reset();
  EXPECT_EQ(pFirst->Wait(0), WaitResult::kTimeout);
}

TEST_F(NamedEventTest, ResetModesAndInitialState) {
  struct Case {
    bool bManual;
    bool bInitial;
    int nSets;                         // Set() calls before the waits
    std::vector<WaitResult> expected;  // results of successive Wait(0)
  };
  const WaitResult k0 = WaitResult::kObject0, kT = WaitResult::kTimeout;
  const Case aCases[] = {
      {false, true, 0, {k0, kT}},     // created signalled, one waiter takes it
      {false, false, 0, {kT}},        //
      {false, false, 2, {k0, kT}},    // an auto-reset event holds one signal
      {false, true, 1, {k0, kT}},     //
      {true, true, 0, {k0, k0, k0}},  // manual stays signalled
      {true, false, 0, {kT}},         //
      {true, false, 3, {k0, k0}},     //
  };
  int i = 0;
  for (const Case& c : aCases) {
    SCOPED_TRACE(i);
    for (int nKind = 0; nKind < 2; ++nKind) {
      std::unique_ptr<Event> pEvent =
          nKind == 0
              ? Event::CreateNamed("case" + std::to_string(i), c.bManual, c.bInitial, nullptr)
              : Event::CreatePrivate(c.bManual, c.bInitial);
      ASSERT_NE(pEvent, nullptr);
      for (int n = 0; n < c.nSets; ++n) EXPECT_TRUE(pEvent->Set());
      for (WaitResult r : c.expected) EXPECT_EQ(pEvent->Wait(0), r) << "kind " << nKind;
      // A timed wait on an unsignalled event ends with a time-out.
      pEvent->Reset();
      EXPECT_EQ(pEvent->Wait(30), WaitResult::kTimeout);
    }
    ++i;
  }
}

TEST_F(NamedEventTest, InvalidNamesAreRefused) {
  for (std::string name : {std::string(), std::string("a/b"), std::string("."), std::string(".."),
                           std::string(201, 'x'), std::string("a\0b", 3)}) {
    int nErr = 0;
    bool bExisted = true;
    EXPECT_EQ(Event::CreateNamed(name, false, false, &bExisted, &nErr), nullptr) << name;
    EXPECT_EQ(nErr, EINVAL);
    EXPECT_FALSE(bExisted);
    nErr = 0;
    EXPECT_EQ(Event::OpenNamed(name, &nErr), nullptr);
    EXPECT_EQ(nErr, EINVAL);
  }
}

TEST_F(NamedEventTest, AutoResetSetWakesExactlyOneWaiter) {
  for (int nKind = 0; nKind < 2; ++nKind) {
    auto pEvent = nKind == 0 ? Event::CreateNamed("one", false, false, nullptr)
                             : Event::CreatePrivate(false, false);
    ASSERT_NE(pEvent, nullptr);
    std::atomic<int> nWoken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
      threads.emplace_back([&] {
        if (pEvent->Wait(kInfinite) == WaitResult::kObject0) ++nWoken;
      });
    for (int nSet = 1; nSet <= 3; ++nSet) {
      pEvent->Set();
      EXPECT_TRUE(Eventually([&] { return nWoken.load() >= nSet; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(nWoken.load(), nSet);
    }
    for (auto& t : threads) t.join();
  }
}

TEST_F(NamedEventTest, ManualResetSetWakesEveryWaiter) {
  auto pEvent = Event::CreateNamed("all", true, false, nullptr);
  ASSERT_NE(pEvent, nullptr);
  std::atomic<int> nWoken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (pEvent->Wait(10000) == WaitResult::kObject0) ++nWoken;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pEvent->Set();
  for (auto& t : threads) t.join();
  EXPECT_EQ(nWoken.load(), 4);
}

// The WaitAny tests run once with futex_waitv and once with the fallback for
// kernels without it.
class WaitAnyTest : public NamedEventTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { event_internal::SetUseFutexWaitv(GetParam()); }
  void TearDown() override { event_internal::SetUseFutexWaitv(true); }
};

INSTANTIATE_TEST_SUITE_P(Waits, WaitAnyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "FutexWaitv" : "Fallback";
                         });

TEST_P(WaitAnyTest, ReportsWhichEvent) {
  struct Case {
    bool bSet0, bSet1;
    WaitResult expected;
  };
  const Case aCases[] = {
      {true, false, WaitResult::kObject0},
      {false, true, WaitResult::kObject1},
      {true, true, WaitResult::kObject0},  // the first when both are
      {false, false, WaitResult::kTimeout},
  };
  for (const Case& c : aCases) {
    auto pNamed = Event::CreateNamed("any", false, false, nullptr);
    auto pPrivate = Event::CreatePrivate(false, false);
    ASSERT_NE(pNamed, nullptr);
    if (c.bSet0) pNamed->Set();
    if (c.bSet1) pPrivate->Set();
    EXPECT_EQ(Event::WaitAny(*pNamed, *pPrivate, 20), c.expected);
    // The signal taken is consumed; the other one stays.
    EXPECT_EQ(pNamed->Wait(0), WaitResult::kTimeout);
    EXPECT_EQ(pPrivate->Wait(0), c.bSet0 && c.bSet1 ? WaitResult::kObject0 : WaitResult::kTimeout);
  }
}

TEST_P(WaitAnyTest, WakesForEitherEventFromAnotherThread) {
  for (int nWhich = 0; nWhich < 2; ++nWhich) {
    auto pNamed = Event::CreateNamed("wake", false, false, nullptr);
    auto pStop = Event::CreatePrivate(false, false);
    ASSERT_NE(pNamed, nullptr);
    WaitResult result = WaitResult::kFailed;
    std::thread waiter([&] { result = Event::WaitAny(*pNamed, *pStop, 10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (nWhich == 0 ? pNamed : pStop)->Set();
    waiter.join();
    EXPECT_EQ(result, nWhich == 0 ? WaitResult::kObject0 : WaitResult::kObject1);
  }
}

// A WaitAny waiter woken for the second event but taking the first must not
// swallow the wake-up that another waiter of the second event needs.
TEST_P(WaitAnyTest, LeavesNoSleeperBehindAPendingSignal) {
  auto pFirst = Event::CreatePrivate(false, false);
  auto pSecond = Event::CreateNamed("second", false, false, nullptr);
  ASSERT_NE(pSecond, nullptr);
  for (int nRound = 0; nRound < 20; ++nRound) {
    SCOPED_TRACE(nRound);
    WaitResult rAny = WaitResult::kFailed;
    std::atomic<bool> bSecondWoken{false};
    // WaitAny sleeps first, so the second event's wake-up reaches it first;
    // by the time it runs, the first event is signalled as well.
    std::thread any([&] { rAny = Event::WaitAny(*pFirst, *pSecond, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::thread second([&] {
      pSecond->Wait(kInfinite);
      bSecondWoken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pSecond->Set();
    pFirst->Set();
    any.join();
    if (rAny == WaitResult::kObject1) {
      // WaitAny ran between the two sets and took the second event's only
      // signal: the first one stays pending; release the other waiter.
      EXPECT_EQ(pFirst->Wait(0), WaitResult::kObject0);
      pSecond->Set();
    } else {
      EXPECT_EQ(rAny, WaitResult::kObject0);
      // The second event's signal must reach its sleeping waiter.
      EXPECT_TRUE(Eventually([&] { return bSecondWoken.load(); }));
      if (!bSecondWoken) pSecond->Set();
    }
    second.join();
    EXPECT_EQ(pFirst->Wait(0), WaitResult::kTimeout);
    EXPECT_EQ(pSecond->Wait(0), WaitResult::kTimeout);
    if (HasFailure()) break;
  }
}

TEST_F(NamedEventTest, SignalReachesAWaiterInAnotherProcess) {
  auto pEvent = Event::CreateNamed("xproc", false, false, nullptr);
  ASSERT_NE(pEvent, nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto pOpened = Event::OpenNamed("xproc");
    _exit(pOpened != nullptr && pOpened->Wait(10000) == WaitResult::kObject0 ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  pEvent->Set();
  EXPECT_EQ(WaitExit(pid), 0);
  // The child took the one signal.
  EXPECT_EQ(pEvent->Wait(0), WaitResult::kTimeout);
}

TEST_F(NamedEventTest, KilledHolderLeavesNoEventBehind) {
  int aPipe[2];
  ASSERT_EQ(pipe2(aPipe, O_CLOEXEC), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto pEvent = Event::CreateNamed("killed", true, true, nullptr);
    char c = pEvent != nullptr ? 'y' : 'n';
    if (write(aPipe[1], &c, 1) != 1) _exit(2);
    for (;;) pause();
  }
  close(aPipe[1]);
  char c = 0;
  ASSERT_EQ(read(aPipe[0], &c, 1), 1);
  close(aPipe[0]);
  ASSERT_EQ(c, 'y');
  EXPECT_NE(Event::OpenNamed("killed"), nullptr);

  kill(pid, SIGKILL);
  EXPECT_EQ(WaitExit(pid), -1);
  int nErr = 0;
  EXPECT_EQ(Event::OpenNamed("killed", &nErr), nullptr);
  EXPECT_EQ(nErr, ENOENT);
  bool bExisted = true;
  auto pEvent = Event::CreateNamed("killed", false, false, &bExisted);
  ASSERT_NE(pEvent, nullptr);
  EXPECT_FALSE(bExisted);
  // Fresh state and mode, not those of the dead holder.
  EXPECT_EQ(pEvent->Wait(0), WaitResult::kTimeout);
  pEvent->Set();
  EXPECT_EQ(pEvent->Wait(0), WaitResult::kObject0);
  EXPECT_EQ(pEvent->Wait(0), WaitResult::kTimeout);
}

TEST_F(NamedEventTest, ChildProgramDoesNotKeepTheEvent) {
  auto pEvent = Event::CreateNamed("parent", false, true, nullptr);
  ASSERT_NE(pEvent, nullptr);
  pid_t pidChild = 0;
  char szSleep[] = "sleep";
  char szSeconds[] = "30";
  char* argv[] = {szSleep, szSeconds, nullptr};
  ASSERT_EQ(posix_spawnp(&pidChild, "sleep", nullptr, nullptr, argv, environ), 0);
  pEvent.reset();
  int nErr = 0;
  EXPECT_EQ(Event::OpenNamed("parent", &nErr), nullptr);
  EXPECT_EQ(nErr, ENOENT);
  kill(pidChild, SIGKILL);
  WaitExit(pidChild);
}

TEST_F(NamedEventTest, SimultaneousCreatesFindExactlyOneCreator) {
  constexpr int kProcesses = 6;
  for (int nRound = 0; nRound < 20; ++nRound) {
    int aStart[2], aResult[2], aRelease[2];
    ASSERT_EQ(pipe2(aStart, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(aResult, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(aRelease, O_CLOEXEC), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(aStart[1]);
        close(aRelease[1]);
        char c;
        (void)!read(aStart[0], &c, 1);  // returns at EOF: everyone starts together
        bool bExisted = true;
        auto pEvent = Event::CreateNamed("race", false, true, &bExisted);
        c = pEvent == nullptr ? 'x' : (bExisted ? 'e' : 'c');
        if (write(aResult[1], &c, 1) != 1) _exit(2);
        (void)!read(aRelease[0], &c, 1);  // hold until every process answered
        _exit(0);
      }
      pids.push_back(pid);
    }
    close(aStart[0]);
    close(aStart[1]);
    close(aResult[1]);
    close(aRelease[0]);
    std::string strResults;
    char c;
    while (strResults.size() < kProcesses && read(aResult[0], &c, 1) == 1) strResults += c;
    close(aRelease[1]);
    close(aResult[0]);
    for (pid_t pid : pids) EXPECT_EQ(WaitExit(pid), 0);
    ASSERT_EQ(strResults.size(), static_cast<size_t>(kProcesses));
    EXPECT_EQ(std::count(strResults.begin(), strResults.end(), 'c'), 1) << strResults;
    EXPECT_EQ(std::count(strResults.begin(), strResults.end(), 'e'), kProcesses - 1);
    EXPECT_EQ(Event::OpenNamed("race"), nullptr);
  }
}

TEST(RuntimeDirectoryTest, CreatesAPrivateDirectoryAndRefusesAnOpenOne) {
  corvane_test::TempDir dir;
  corvane_test::ScopedSetEnv runtime("XDG_RUNTIME_DIR", dir.str());
  int nErr = -1;
  EXPECT_EQ(RuntimeDirectory(&nErr), dir.str() + "/corvane");
  EXPECT_EQ(nErr, 0);
  struct stat st;
  ASSERT_EQ(stat((dir.str() + "/corvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Reachable by others: refused, and no event can be made there.
  chmod((dir.str() + "/corvane").c_str(), 0755);
  EXPECT_EQ(RuntimeDirectory(&nErr), "");
  EXPECT_EQ(nErr, EACCES);
  EXPECT_EQ(Event::CreateNamed("x", false, false, nullptr, &nErr), nullptr);
  EXPECT_EQ(nErr, EACCES);

  // A symbolic link in its place is not followed.
  std::filesystem::remove(dir.path() / "corvane");
  std::filesystem::create_directory(dir.path() / "elsewhere");
  std::filesystem::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "corvane");
  EXPECT_EQ(RuntimeDirectory(&nErr), "");
  EXPECT_EQ(nErr, ENOTDIR);
}

std::string HostName() {
  char szHost[256] = {};
  gethostname(szHost, sizeof szHost - 1);
  return szHost;
}

// Without XDG_RUNTIME_DIR: a private folder in the user's own cache, never
// a shared folder that another user could create first.
TEST(RuntimeDirectoryTest, FallsBackToAPrivateFolderInTheCache) {
  corvane_test::TempDir dir;
  corvane_test::ScopedSetEnv runtime("XDG_RUNTIME_DIR", "");
  unsetenv("XDG_RUNTIME_DIR");
  std::string strHost = HostName();
  ASSERT_EQ(strHost.find('/'), std::string::npos);
  {
    corvane_test::ScopedSetEnv cache("XDG_CACHE_HOME", dir.str() + "/cache");
    int nErr = -1;
    std::string strDir = RuntimeDirectory(&nErr);
    EXPECT_EQ(strDir, dir.str() + "/cache/corvane/runtime-" + strHost);
    EXPECT_EQ(nErr, 0);
    EXPECT_NE(strDir, "/tmp/corvane-" + std::to_string(geteuid()));
    struct stat st;
    ASSERT_EQ(stat(strDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Events live there.
    auto pEvent = Event::CreateNamed("fallback", false, false, nullptr, &nErr);
    ASSERT_NE(pEvent, nullptr) << nErr;
    EXPECT_TRUE(std::filesystem::exists(strDir + "/fallback.event"));

    // A parent that others may write is refused: they could swap the folder.
    chmod((dir.str() + "/cache/corvane").c_str(), 0777);
    EXPECT_EQ(RuntimeDirectory(&nErr), "");
    EXPECT_EQ(nErr, EACCES);
    chmod((dir.str() + "/cache/corvane").c_str(), 0700);
  }
  {
    // No cache variable: ~/.cache.
    corvane_test::ScopedSetEnv cache("XDG_CACHE_HOME", "");
    unsetenv("XDG_CACHE_HOME");
    corvane_test::ScopedSetEnv home("HOME", dir.str() + "/home");
    ASSERT_EQ(mkdir((dir.str() + "/home").c_str(), 0700), 0);
    int nErr = -1;
    EXPECT_EQ(RuntimeDirectory(&nErr), dir.str() + "/home/.cache/corvane/runtime-" + strHost);
    EXPECT_EQ(nErr, 0);
  }
}

// On a runtime file system without a free page, creating an event fails
// with ENOSPC instead of the SIGBUS of touching an unbacked mapping. Runs in
// a child with a private mount of a tiny tmpfs.
TEST(RuntimeDirectoryTest, FullRuntimeFileSystemGivesAnErrorNotASignal) {
  corvane_test::TempDir dir;
  std::string strMount = dir.str() + "/runtime";
  ASSERT_EQ(mkdir(strMount.c_str(), 0700), 0);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("tmpfs", strMount.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) _exit(77);
    if (mkdir((strMount + "/corvane").c_str(), 0700) != 0) _exit(10);
    // Fill every block.
    int fd = open((strMount + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) _exit(11);
    char buf[4096] = {};
    while (write(fd, buf, sizeof buf) > 0) {
    }
    close(fd);
    setenv("XDG_RUNTIME_DIR", strMount.c_str(), 1);
    int nErr = 0;
    bool bExisted = true;
    auto pEvent = Event::CreateNamed("Vantrel", false, true, &bExisted, &nErr);
    if (pEvent != nullptr) _exit(12);
    if (nErr != ENOSPC) _exit(13);
    // Once there is room, the event works.
    unlink((strMount + "/filler").c_str());
    pEvent = Event::CreateNamed("Vantrel", false, true, &bExisted, &nErr);
    if (pEvent == nullptr || bExisted || pEvent->Wait(0) != WaitResult::kObject0) _exit(14);
    _exit(0);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
  if (WEXITSTATUS(nStatus) == 77) GTEST_SKIP() << "cannot mount a private tmpfs here";
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

// A joiner checks the event file under the guard lock: a file cut short by
// someone is refused with EINVAL rather than mapped past its end.
TEST_F(NamedEventTest, TruncatedEventFileIsRefusedByJoiners) {
  auto pEvent = Event::CreateNamed("cut", false, false, nullptr);
  ASSERT_NE(pEvent, nullptr);
  ASSERT_EQ(truncate((env_.runtimeDir() / "corvane" / "cut.event").c_str(), 0), 0);
  int nErr = 0;
  EXPECT_EQ(Event::OpenNamed("cut", &nErr), nullptr);
  EXPECT_EQ(nErr, EINVAL);
  bool bExisted = false;
  EXPECT_EQ(Event::CreateNamed("cut", false, false, &bExisted, &nErr), nullptr);
  EXPECT_EQ(nErr, EINVAL);
}

// Holders do not depend on the event file's contents: when someone cuts
// the file short or overwrites it, the holders go on signalling and waiting
// (no SIGBUS); only new joiners are refused.
TEST_F(NamedEventTest, HoldersSurviveATruncatedEventFile) {
  const std::string strFile = (env_.runtimeDir() / "corvane" / "held.event").string();
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto pEvent = Event::CreateNamed("held", false, false, nullptr);
    auto pSecond = Event::OpenNamed("held");
    if (pEvent == nullptr || pSecond == nullptr) _exit(10);
    if (truncate(strFile.c_str(), 0) != 0) _exit(11);
    if (!pEvent->Set() || pSecond->Wait(0) != WaitResult::kObject0) _exit(12);
    { std::ofstream(strFile, std::ios::binary) << std::string(8192, 'x'); }
    if (!pSecond->Set() || pEvent->Wait(1000) != WaitResult::kObject0) _exit(13);
    int nErr = 0;
    if (Event::OpenNamed("held", &nErr) != nullptr || nErr != EINVAL) _exit(14);
    _exit(0);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
  EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

}  // namespace
}  // namespace corvane::platform

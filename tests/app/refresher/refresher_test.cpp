// The thread toolkit (Thread, ActiveObject, Mutex, Lock, Event) and the
// refresh worker PanelRefresher driving a CVantrelDlg over a fake view whose
// posted messages the test thread dispatches, as the user-interface thread
// would. The named event is set from another process: this test program
// started again with CORVANE_TEST_SET_EVENT in its environment.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <type_traits>

#include "app/refresher.h"
#include "app/threads.h"
#include "app/vantrel_app.h"
#include "app/vantreldlg.h"
#include "scoped_env.h"
#include "tests/app/dlg/fakes.h"

using namespace corvane::vantrel;

extern char** environ;

namespace {

namespace plat = corvane::platform;
using Clock = std::chrono::steady_clock;
using corvane_test::ScopedCorvaneEnv;
using corvane_test::ScopedSetEnv;

// Started as the other process: sets the named event $CORVANE_TEST_SET_EVENT
// $CORVANE_TEST_SET_COUNT times in quick succession and ends (exit 3 when
// the event does not exist).
struct SetEventChild {
  SetEventChild() {
    const char* szName = getenv("CORVANE_TEST_SET_EVENT");
    if (szName == nullptr) return;
    const char* szCount = getenv("CORVANE_TEST_SET_COUNT");
    int nCount = szCount != nullptr ? atoi(szCount) : 1;
    std::unique_ptr<plat::Event> pEvent = plat::Event::OpenNamed(szName);
    if (pEvent == nullptr) _exit(3);
    for (int i = 0; i < nCount; ++i) pEvent->Set();
    _exit(0);
  }
} g_setEventChild;

// Sets the named event from another process; returns its exit status.
int SetEventFromOtherProcess(const char* szName, int nCount = 1) {
  ScopedSetEnv name("CORVANE_TEST_SET_EVENT", szName);
  ScopedSetEnv count("CORVANE_TEST_SET_COUNT", std::to_string(nCount));
  char szSelf[] = "/proc/self/exe";
  char* argv[] = {szSelf, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return -1;
  int nStatus = 0;
  waitpid(pid, &nStatus, 0);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

template <typename Fn>
bool WaitUntil(Fn fn, int nMilliseconds = 5000) {
  auto deadline = Clock::now() + std::chrono::milliseconds(nMilliseconds);
  while (Clock::now() < deadline) {
    if (fn()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fn();
}

// A fake view whose posted messages queue up until the test dispatches them.
class QueueView : public FakeView {
 public:
  void vPostMessage(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({nMsg, wParam, lParam});
    ++nPosted_;
  }
  int Posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return nPosted_;
  }
  // Dispatches what is queued; returns how many messages that were.
  int Pump(CVantrelDlg* pDlg) {
    std::deque<Msg> q;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      q.swap(queue_);
    }
    for (const Msg& m : q) pDlg->SendMessage(m.nMsg, m.wParam, m.lParam);
    return static_cast<int>(q.size());
  }

 private:
  struct Msg {
    uint32_t nMsg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::mutex mutex_;
  std::deque<Msg> queue_;
  int nPosted_ = 0;
};

// Stores that record which lists were read.
class ReadLogStores : public FakeStores {
 public:
  std::vector<int32_t> vRead;
  void vReadList(int32_t n, RecentSlots* p) override {
    vRead.push_back(n);
    FakeStores::vReadList(n, p);
  }
};

class RefresherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stores_.mapSettings["ExpertMode"] = 1;
    stores_.vLists[2] = {"/opt/fav.exe|Fav"};
  }

  // The toolbar's own event, as the application object makes it.
  void CreateToolbarEvent() {
    bool bExisted = false;
    pEvent_ = plat::Event::CreateNamed(kVantrelEventName, false, true, &bExisted);
    ASSERT_NE(pEvent_, nullptr);
    ASSERT_FALSE(bExisted);
  }

  ScopedCorvaneEnv env_;
  std::unique_ptr<plat::Event> pEvent_;
  QueueView view_;
  FakeLauncher launcher_;
  ReadLogStores stores_;
};

// ---------------------------------------------------------------------------
// Toolkit

static_assert(!std::is_copy_constructible_v<Thread> && !std::is_copy_assignable_v<Thread>);
static_assert(!std::is_copy_constructible_v<ActiveObject>);
static_assert(!std::is_copy_assignable_v<ActiveObject>);
static_assert(!std::is_copy_constructible_v<Mutex> && !std::is_copy_assignable_v<Mutex>);
static_assert(!std::is_copy_constructible_v<Event> && !std::is_copy_assignable_v<Event>);
static_assert(std::is_same_v<decltype(std::declval<ActiveObject>()._get_isDying()), int32_t>);

// Counts its slots; DoWork waits for its own stop event.
class CountingObject : public ActiveObject {
 public:
  ~CountingObject() override { Kill(); }
  std::atomic<int> nBegin{0}, nDo{0}, nEnd{0};
  std::atomic<bool> bDoEnds{false};  // DoWork returns at once
  Event stop;

 protected:
  void BeginWork() override { ++nBegin; }
  void DoWork() override {
    ++nDo;
    if (!bDoEnds.load()) stop.Wait();
  }
  void EndWork() override {
    ++nEnd;
    if (_get_isDying() != 0) stop.Release();
  }
};

TEST(ThreadToolkitTest, StartTwiceMakesOneThread) {
  CountingObject obj;
  obj.Start();
  obj.Start();
  ASSERT_TRUE(WaitUntil([&] { return obj.nDo.load() == 1; }));
  obj.Kill();
  EXPECT_EQ(obj.nBegin.load(), 1);
  EXPECT_EQ(obj.nDo.load(), 1);
  // EndWork: once inside Kill, once on the worker after DoWork.
  EXPECT_EQ(obj.nEnd.load(), 2);
  EXPECT_EQ(obj._get_isDying(), 1);
  EXPECT_FALSE(obj._get_bStarted());
}

TEST(ThreadToolkitTest, SetPriorityWithoutThreadIsZero) {
  CountingObject obj;
  EXPECT_EQ(obj.SetPriority(THREAD_PRIORITY_LOWEST), 0);
  obj.Start();
  // Lowering needs no privilege.
  EXPECT_EQ(obj.SetPriority(THREAD_PRIORITY_BELOW_NORMAL), 1);
  EXPECT_EQ(obj.SetPriority(7), 0);  // not a priority level
  obj.Kill();
  EXPECT_EQ(obj.SetPriority(THREAD_PRIORITY_NORMAL), 0);
}

TEST(ThreadToolkitTest, ThreadThatEndedByItselfIsDeletedOnceByKill) {
  CountingObject obj;
  obj.bDoEnds = true;
  obj.Start();
  ASSERT_TRUE(WaitUntil([&] { return obj.nEnd.load() == 1; }));
  EXPECT_TRUE(obj._get_bStarted());  // the Thread stays until its owner deletes it
  obj.Kill();                        // joins and deletes; ASan reports a second delete
  obj.Kill();                        // nothing left to delete
  EXPECT_EQ(obj._get_isDying(), 2);
  obj.Start();  // a new thread after Kill
  EXPECT_TRUE(WaitUntil([&] { return obj.nDo.load() == 2; }));
}

TEST(ThreadToolkitTest, KillOfNeverStartedObjectCallsEndWorkOnly) {
  CountingObject obj;
  obj.Kill();
  EXPECT_EQ(obj.nEnd.load(), 1);
  EXPECT_EQ(obj.nBegin.load(), 0);
}

TEST(ThreadToolkitTest, ThreadRunsOnlyAfterResumeAndReportsDeath) {
  static std::atomic<int> s_nRuns{0};
  s_nRuns = 0;
  Thread thread([](void*) -> uint32_t { return static_cast<uint32_t>(++s_nRuns); }, nullptr);
  ASSERT_TRUE(thread._get_bValid());
  EXPECT_NE(thread._get_id(), 0u);
  EXPECT_FALSE(thread.WaitForDeath(50));
  EXPECT_EQ(s_nRuns.load(), 0);
  EXPECT_EQ(thread.Resume(), 1);
  EXPECT_TRUE(thread.WaitForDeath());
  EXPECT_EQ(s_nRuns.load(), 1);
  EXPECT_TRUE(thread._get_bEnded());
}

TEST(ThreadToolkitTest, ThreadDeletedBeforeResumeNeverRuns) {
  static std::atomic<int> s_nRuns{0};
  s_nRuns = 0;
  {
    Thread thread([](void*) -> uint32_t { return static_cast<uint32_t>(++s_nRuns); }, nullptr);
    EXPECT_EQ(thread.Suspend(), 1);
    EXPECT_EQ(thread.Resume(), 2);
  }
  EXPECT_EQ(s_nRuns.load(), 0);
}

TEST(ThreadToolkitTest, MutexAndLockSerialise) {
  Mutex mutex;
  int64_t nCounter = 0;  // plain: only the lock protects it (TSan checks)
  auto Work = [&] {
    for (int i = 0; i < 20000; ++i) {
      Lock lock(mutex);
      ++nCounter;
    }
  };
  std::thread a(Work), b(Work);
  a.join();
  b.join();
  EXPECT_EQ(nCounter, 40000);
}

TEST(ThreadToolkitTest, EventIsAutoResetAndUnsignalledAtFirst) {
  Event event;
  plat::Event& raw = event;
  EXPECT_EQ(raw.Wait(0), plat::WaitResult::kTimeout);
  event.Release();
  event.Release();  // holds one signal only
  EXPECT_TRUE(event.Wait());
  EXPECT_EQ(raw.Wait(0), plat::WaitResult::kTimeout);
}

// ---------------------------------------------------------------------------
// PanelRefresher

TEST_F(RefresherTest, OtherProcessSignalRereadsFavouritesOnly) {
  CreateToolbarEvent();
  CVantrelDlg dlg(&view_, &launcher_, &stores_, &stores_);
  PanelRefresher refresher;
  refresher.panel = &dlg;
  refresher.Start();
  dlg.OnInitDialog();
  view_.nCurTab = 2;
  dlg.TabChanged();
  ASSERT_EQ(dlg._get_nCurTab(), 2);
  stores_.vRead.clear();
  stores_.vLists[2].insert(stores_.vLists[2].begin(), "/opt/new.exe|New");
  // The creation signal was dropped by the worker: nothing is posted yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(view_.Posted(), 0);

  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
  ASSERT_TRUE(WaitUntil([&] { return view_.Posted() == 1; }));
  EXPECT_TRUE(stores_.vRead.empty()) << "the worker must not read the list itself";
  EXPECT_EQ(view_.Pump(&dlg), 1);
  EXPECT_EQ(stores_.vRead, std::vector<int32_t>{2});
  ASSERT_EQ(view_.vRows.size(), 2u);
  EXPECT_EQ(view_.vRows[1].strTitle, "New");
  refresher.Kill();
}

TEST_F(RefresherTest, QuickSignalsGiveOneOrTwoRefreshesNeverMore) {
  CreateToolbarEvent();
  CVantrelDlg dlg(&view_, &launcher_, &stores_, &stores_);
  PanelRefresher refresher;
  refresher.panel = &dlg;
  refresher.Start();
  // The worker drops the creation signal and then waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(view_.Posted(), 0);
  stores_.vRead.clear();
  // Two signals in quick succession; then, while the first refresh is still
  // pending on the user-interface thread, three more.
  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName, 2), 0);
  ASSERT_TRUE(WaitUntil([&] { return view_.Posted() >= 1; }));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // However the worker was scheduled, one request at most is pending.
  EXPECT_EQ(view_.Pump(&dlg), 1) << "requests made while one is pending collapse into it";
  EXPECT_EQ(stores_.vRead.size(), 1u);
  // A worker that took its last signal only now adds one more at most.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(view_.Pump(&dlg), 1);

  // Two quick signals after that refresh give one refresh, or two when
  // the worker takes the second only after the first refresh started.
  const int nBefore = view_.Posted();
  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName, 2), 0);
  ASSERT_TRUE(WaitUntil([&] { return view_.Posted() > nBefore; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int nMore = view_.Pump(&dlg);
  EXPECT_EQ(nMore, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  nMore += view_.Pump(&dlg);
  EXPECT_LE(nMore, 2);
  EXPECT_LE(refresher._get_nSignals(), 2 + 3 + 2);
  refresher.Kill();
}

TEST_F(RefresherTest, WithoutTheEventTheWorkerEndsQuietly) {
  // No process holds "Vantrel": the open fails, nothing is reset or posted.
  CVantrelDlg dlg(&view_, &launcher_, &stores_, &stores_);
  PanelRefresher refresher;
  refresher.panel = &dlg;
  refresher.Start();
  ASSERT_TRUE(WaitUntil([&] { return refresher._get_bWorkEnded(); }));
  EXPECT_EQ(view_.Posted(), 0);
  EXPECT_EQ(SetEventFromOtherProcess(kVantrelEventName), 3);  // still no event
  refresher.Kill();
  EXPECT_EQ(refresher._get_nSignals(), 0);
}

TEST_F(RefresherTest, KillEndsBlockedWorkerPromptlyAndWindowIsNotTouchedAfter) {
  CreateToolbarEvent();
  auto pDlg = std::make_unique<CVantrelDlg>(&view_, &launcher_, &stores_, &stores_);
  PanelRefresher refresher;
  refresher.panel = pDlg.get();
  refresher.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // blocked in its wait
  auto t0 = Clock::now();
  refresher.Kill();
  auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(nMs, 1000) << "Kill must not sit out the worker's wait";
  EXPECT_TRUE(refresher._get_bWorkEnded());
  EXPECT_FALSE(refresher._get_bStarted());
  pDlg.reset();
  // A signal after the window is gone reaches nobody.
  pEvent_->Set();
  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(view_.Posted(), 0);
}

TEST_F(RefresherTest, StopParksTheWorkerBeforeItPostsAndResumeLetsItGoOn) {
  CreateToolbarEvent();
  CVantrelDlg dlg(&view_, &launcher_, &stores_, &stores_);
  PanelRefresher refresher;
  refresher.panel = &dlg;
  refresher.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  refresher.Stop();
  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(view_.Posted(), 0) << "a stopped worker parks at its next wait";
  refresher.Resume();
  EXPECT_TRUE(WaitUntil([&] { return view_.Posted() == 1; }));
  // Kill also ends a parked worker.
  refresher.Stop();
  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto t0 = Clock::now();
  refresher.Kill();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(view_.Posted(), 1);
}

TEST_F(RefresherTest, WindowStartsAndStopsTheInstalledRefresher) {
  CreateToolbarEvent();
  {
    CVantrelDlg dlg(&view_, &launcher_, &stores_, &stores_);
    InstallPanelRefresher(&dlg);
    dlg.OnInitDialog();
    stores_.vRead.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
    ASSERT_TRUE(WaitUntil([&] { return view_.Posted() == 1; }));
    EXPECT_EQ(view_.Pump(&dlg), 1);
    EXPECT_EQ(stores_.vRead, std::vector<int32_t>{0});
  }  // the window's destruction kills the worker
  ASSERT_EQ(SetEventFromOtherProcess(kVantrelEventName), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(view_.Posted(), 1);
}

}  // namespace

// platform/system.h: thread ids and priorities, the quit signals and
// waiting on a descriptor.
#include "platform/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using corvane::platform::CurrentThreadId;
using corvane::platform::SetQuitSignalHandler;
using corvane::platform::SetThreadNice;
using corvane::platform::WaitReadable;

// The worker raises its own nice value by 3 through its kernel id, then reads
// getpriority(PRIO_PROCESS, 0), which on Linux reports the calling thread, so a difference of
// exactly 3 shows the change reached that thread.
TEST(ThreadTest, IdsAreTheKernelsAndNiceIsPerThread) {
  const uint32_t nMain = CurrentThreadId();
  EXPECT_EQ(nMain, static_cast<uint32_t>(getpid()));  // the main thread's id is the process's
  uint32_t nOther = 0;
  // Sentinel kept when SetThreadNice fails, so the check below then fails.
  int nOtherNice = -100;
  std::thread([&] {
    nOther = CurrentThreadId();
    errno = 0;
    const int nBefore = getpriority(PRIO_PROCESS, 0);
    if (SetThreadNice(nOther, nBefore + 3)) nOtherNice = getpriority(PRIO_PROCESS, 0) - nBefore;
  }).join();
  EXPECT_NE(nOther, 0u);
  EXPECT_NE(nOther, nMain);
  EXPECT_EQ(nOtherNice, 3);                     // lowered on that thread only
  EXPECT_FALSE(SetThreadNice(0x7ffffff0u, 1));  // no such thread
}

std::atomic<int> g_nSignal{0};
void OnSignal(int nSignal) {
  g_nSignal.store(nSignal);
}

TEST(QuitSignalTest, HandlerTakesTermAndIntUntilReset) {
  SetQuitSignalHandler(OnSignal);
  for (int nSignal : {SIGTERM, SIGINT}) {
    g_nSignal.store(0);
    // raise returns only after the handler has run, so the store is visible on the next line.
    ASSERT_EQ(raise(nSignal), 0);
    EXPECT_EQ(g_nSignal.load(), nSignal);
  }
  // nullptr puts both signals back to their default action, read back without changing it by
  // passing no new action.
  SetQuitSignalHandler(nullptr);
  struct sigaction sa = {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &sa), 0);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
  ASSERT_EQ(sigaction(SIGINT, nullptr, &sa), 0);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
}

TEST(WaitReadableTest, TimesOutThenSeesData) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Empty pipe: the short timeout expires; after one byte, both the zero and the -1 timeout return
  // true at once.
  EXPECT_FALSE(WaitReadable(fds[0], 10));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(WaitReadable(fds[0], 0));
  EXPECT_TRUE(WaitReadable(fds[0], -1));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(WaitReadable(-1, 0));
}

}  // namespace

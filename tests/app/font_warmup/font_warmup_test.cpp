// The font configuration loaded on a thread of its own: the work runs once,
// Wait returns only after it, and the object never leaves the thread
// running.
#include "app/view/font_warmup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace corvane::vantrel;

namespace {

// A loading work that takes a while and records that it ran and ended.
struct SlowLoad {
  std::atomic<int> nRuns{0};
  std::atomic<bool> bEnded{false};
  std::atomic<std::thread::id> idThread{};
  void operator()() {
    nRuns.fetch_add(1);
    idThread.store(std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    bEnded.store(true);
  }
};

TEST(FontConfigWarmupTest, RunsTheWorkOnceOnAnotherThreadAndWaitEndsAfterIt) {
  SlowLoad load;
  FontConfigWarmup warmup([&load] { load(); });
  warmup.Start();
  warmup.Start();  // a second start does nothing
  warmup.Wait();
  EXPECT_TRUE(load.bEnded.load()) << "Wait returned before the work ended";
  EXPECT_EQ(load.nRuns.load(), 1);
  EXPECT_NE(load.idThread.load(), std::this_thread::get_id());
  warmup.Wait();   // a second wait returns at once
  warmup.Start();  // nor does a start after the wait
  warmup.Wait();
  EXPECT_EQ(load.nRuns.load(), 1);
}

TEST(FontConfigWarmupTest, DestructionWaitsAndNoStartRunsNothing) {
  SlowLoad load;
  {
    FontConfigWarmup warmup([&load] { load(); });
    warmup.Start();
  }
  EXPECT_TRUE(load.bEnded.load()) << "the object ended before its thread";
  SlowLoad idle;
  {
    FontConfigWarmup warmup([&idle] { idle(); });
    warmup.Wait();
  }
  EXPECT_EQ(idle.nRuns.load(), 0);
}

}  // namespace

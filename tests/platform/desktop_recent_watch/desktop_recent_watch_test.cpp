// The desktop's recent documents read on a worker and read again when a
// source is replaced by renaming (as GLib and KDE write them), when the KDE
// folder appears, and not announced when nothing changed.
#include "platform/desktop_recent_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;
using corvane::platform::DesktopRecentWatch;
using corvane_test::TempDir;
using corvane_test::WriteFile;

// Polls every 10 ms until fn holds or nSeconds pass, then checks once more so that a condition met
// right at the deadline still counts.
template <typename Fn>
bool WaitFor(Fn fn, int nSeconds = 10) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);
  while (std::chrono::steady_clock::now() < tEnd) {
    if (fn()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fn();
}

std::string Xbel(const std::string& strBookmarks) {
  // A complete document around the given bookmarks, with the root closed.
  return "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\">\n" + strBookmarks + "</xbel>\n";
}

std::string Bookmark(const std::string& strPath, const char* szTime) {
  return "<bookmark href=\"file://" + strPath + "\" modified=\"" + szTime + "\"/>\n";
}

class WatchTest : public ::testing::Test {
 protected:
  // Replaces the XBEL file as GLib does: a new file renamed over it.
  void ReplaceXbel(const std::string& strText) {
    WriteFile(dir_.path() / "recently-used.xbel.NEW", strText);
    fs::rename(dir_.path() / "recently-used.xbel.NEW", dir_.path() / "recently-used.xbel");
  }
  std::vector<std::string> Paths() {
    // Paths from the watch's current snapshot, in its newest-first order.
    std::vector<std::string> v;
    for (const auto& f : watch_.vSnapshot()) v.push_back(f.strPath);
    return v;
  }
  void Start() {
    // The existence check is set before vStart so the worker's first read already uses it and
    // keeps "/d/..." paths that do not exist; each announcement adds one to nChanges_.
    watch_._set_fnExists([](const std::string&) { return true; });
    watch_.vStart([this] { nChanges_.fetch_add(1); });
  }

  TempDir dir_;
  // Members are built in declaration order, so dir_ exists before watch_ takes its paths, and
  // watch_ is destroyed before the directory is removed.
  DesktopRecentWatch watch_{{(dir_.path() / "recently-used.xbel").string(),
                             (dir_.path() / "RecentDocuments").string(), "/home/ann"}};
  std::atomic<int> nChanges_{0};
};

TEST_F(WatchTest, ReadsAtStartAndAgainWhenTheFileIsReplaced) {
  ReplaceXbel(Xbel(Bookmark("/d/a", "2024-01-01T00:00:00Z")));
  Start();
  // The first read is announced once.
  ASSERT_TRUE(WaitFor([&] { return nChanges_.load() == 1; }));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/d/a"}));
  ReplaceXbel(
      Xbel(Bookmark("/d/a", "2024-01-01T00:00:00Z") + Bookmark("/d/b", "2024-02-01T00:00:00Z")));
  ASSERT_TRUE(WaitFor([&] { return nChanges_.load() == 2; }));
  // "/d/b" is newer (February), so it comes first.
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/d/b", "/d/a"}));
  // The same list written again: read, not announced.
  const int32_t nReads = watch_._get_nReads();
  ReplaceXbel(
      Xbel(Bookmark("/d/a", "2024-01-01T00:00:00Z") + Bookmark("/d/b", "2024-02-01T00:00:00Z")));
  ASSERT_TRUE(WaitFor([&] { return watch_._get_nReads() > nReads; }));
  EXPECT_EQ(nChanges_.load(), 2);
  // Gone: an empty list.
  fs::remove(dir_.path() / "recently-used.xbel");
  ASSERT_TRUE(WaitFor([&] { return nChanges_.load() == 3; }));
  EXPECT_TRUE(Paths().empty());
  // A second Stop must be harmless.
  watch_.Stop();
  watch_.Stop();
}

TEST_F(WatchTest, AKdeFolderMadeLaterIsWatched) {
  Start();
  ASSERT_TRUE(WaitFor([&] { return nChanges_.load() == 1; }));
  // With no sources at all, the first read is still announced, with an empty list.
  EXPECT_TRUE(Paths().empty());
  fs::create_directories(dir_.path() / "RecentDocuments");
  WriteFile(dir_.path() / "RecentDocuments/n.txt.desktop",
            "[Desktop Entry]\nType=Link\nURL[$e]=file:///d/n.txt\n");
  // The folder did not exist at start; once created, a new entry inside it is read.
  ASSERT_TRUE(WaitFor([&] { return Paths() == std::vector<std::string>{"/d/n.txt"}; }));
  // Its relative URL is resolved against "/home/ann".
  WriteFile(dir_.path() / "RecentDocuments/m.txt.desktop",
            "[Desktop Entry]\nType=Link\nURL=Documents/m.txt\n");
  ASSERT_TRUE(WaitFor([&] { return Paths().size() == 2u; }));
  EXPECT_NE(std::find(Paths().begin(), Paths().end(), "/home/ann/Documents/m.txt"), Paths().end());
}

TEST(WatchLifetimeTest, StopWithoutStartAndDestructionWhileWatching) {
  TempDir dir;
  {
    DesktopRecentWatch watch({(dir.path() / "x.xbel").string(), "", ""});
    // Stop without vStart must be harmless.
    watch.Stop();
  }
  std::atomic<int> nChanges{0};
  {
    DesktopRecentWatch watch({(dir.path() / "x.xbel").string(), "", ""});
    watch.vStart([&nChanges] { nChanges.fetch_add(1); });
    // A second vStart is ignored, so this callback, which would fail the test, is never called.
    watch.vStart([] { FAIL() << "started twice"; });
    ASSERT_TRUE(WaitFor([&] { return nChanges.load() == 1; }));
  }
  // Destroying the watch while it runs stops it, and no later announcement arrives.
  EXPECT_EQ(nChanges.load(), 1);
}

}  // namespace

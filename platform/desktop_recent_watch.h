// The desktop's recent documents for the "Recent Documents" tab, kept
// current off the user-interface thread.
//
// IDesktopRecentSource is what the tool window asks: start (once, after
// its first picture) and the latest list. DesktopRecentWatch is the real
// one: a worker thread reads both sources (desktop_recent.h), then
// watches their folders with inotify (GLib and KDE replace the files by
// renaming a new one over them, so a watch on the file itself would be
// lost) and reads again shortly after a change: events that come together
// (a temporary file written, then renamed) give one read. When a read
// gives another list than the last one, the change function runs (on the
// worker). A folder that does not exist yet (a new user) is looked for
// again every few seconds.
//
// Problems (a damaged or unreadable source, a file past its size limit)
// go to standard error as "vantrel: ..." lines, each text once per
// process; the list then holds what could be read.
//
// Ownership: the watch owns its thread, its inotify descriptor and its
// stop descriptor (all O_CLOEXEC); the destructor stops and joins the
// thread. Threading: Start, Stop and the destructor on one thread (the
// user-interface thread); vSnapshot from any thread. The change function
// runs on the worker and must not call Stop.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop_recent.h"

namespace corvane::platform {

class IDesktopRecentSource {
 public:
  virtual ~IDesktopRecentSource() = default;
  // Starts reading and watching; fnChanged runs (on any thread) each time
  // the list changed, the first read included. Later calls do nothing.
  virtual void vStart(std::function<void()> fnChanged) = 0;
  // The latest list, newest first (empty before the first read).
  virtual std::vector<corvane::platform::DesktopRecentFile> vSnapshot() = 0;
};

class DesktopRecentWatch : public IDesktopRecentSource {
 public:
  // How long after the last change event the sources are read again.
  static constexpr int kSettleMs = 80;
  // How often folders that could not be watched are tried again.
  static constexpr int kRetryMs = 3000;

  explicit DesktopRecentWatch(corvane::platform::DesktopRecentSources sources,
                              size_t nMax = corvane::platform::kDesktopRecentDefaultCount);
  ~DesktopRecentWatch() override;
  DesktopRecentWatch(const DesktopRecentWatch&) = delete;
  DesktopRecentWatch& operator=(const DesktopRecentWatch&) = delete;

  void vStart(std::function<void()> fnChanged) override;
  std::vector<corvane::platform::DesktopRecentFile> vSnapshot() override;
  // Ends the worker and waits for it. Idempotent.
  void Stop();

  // Reads made so far (for tests).
  int32_t _get_nReads() const { return nReads_.load(); }
  // The file test of the reads. REQUIRES: set before vStart.
  void _set_fnExists(std::function<bool(const std::string&)> fn) { fnExists_ = std::move(fn); }

 private:
  void Run();
  // Reads both sources; a changed list is stored and announced.
  void Read();
  // Adds the watches that are missing; true when all are in place.
  bool AddWatches();
  // Whether one inotify event concerns a source.
  bool Concerns(int nWatch, const char* szName) const;

  const corvane::platform::DesktopRecentSources sources_;  // the two sources
  const size_t nMax_;                                      // the list's length limit
  std::function<bool(const std::string&)> fnExists_ = corvane::platform::RecentFileExists;
  std::function<void()> fnChanged_;  // set by vStart, then read by the worker only
  std::thread worker_;               // joinable while started and not stopped
  int fdNotify_ = -1;                // inotify, -1 when none
  int fdStop_ = -1;                  // eventfd that ends the worker
  // Watch descriptors: the XBEL file's folder, the KDE folder and its
  // parent (-1 while not watched). The two parents may be one folder (and
  // then one descriptor).
  int wdXbelParent_ = -1;
  int wdKde_ = -1;
  int wdKdeParent_ = -1;
  std::string strXbelName_;            // the XBEL file's name in its folder
  std::string strKdeName_;             // the KDE folder's name in its parent
  std::atomic<int32_t> nReads_{0};     // reads made
  std::set<std::string> setReported_;  // problem texts written already (worker only)

  mutable std::mutex mtx_;                                    // guards vFiles_
  std::vector<corvane::platform::DesktopRecentFile> vFiles_;  // the latest list
};

}  // namespace corvane::platform

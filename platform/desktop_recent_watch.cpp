// The desktop's recent documents, read and watched on a worker; see
// desktop_recent_watch.h.
#include "platform/desktop_recent_watch.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "platform/free_memory.h"

namespace corvane::platform {

namespace {

// Events that mean a file or folder of interest may be new, changed or gone.
constexpr uint32_t kParentMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR;
constexpr uint32_t kFolderMask = kParentMask | IN_DELETE_SELF | IN_MOVE_SELF;

// A path's folder and name ("/a/b" gives "/a" and "b").
void SplitPath(const std::string& strPath, std::string* pstrDir, std::string* pstrName) {
  const size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) {
    pstrDir->clear();
    *pstrName = strPath;
    return;
  }
  *pstrDir = nSlash == 0 ? "/" : strPath.substr(0, nSlash);
  *pstrName = strPath.substr(nSlash + 1);
}

}  // namespace

DesktopRecentWatch::DesktopRecentWatch(corvane::platform::DesktopRecentSources sources, size_t nMax)
    : sources_(std::move(sources)), nMax_(nMax) {}

DesktopRecentWatch::~DesktopRecentWatch() {
  Stop();
}

void DesktopRecentWatch::vStart(std::function<void()> fnChanged) {
  if (worker_.joinable() || fdStop_ >= 0) return;
  fnChanged_ = std::move(fnChanged);
  fdStop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fdStop_ < 0) {
    fprintf(stderr, "vantrel: the desktop's recent documents cannot be watched: %s\n",
            strerror(errno));
    return;
  }
  fdNotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);  // -1: read once, never again
  worker_ = std::thread([this] { Run(); });
}

void DesktopRecentWatch::Stop() {
  if (worker_.joinable()) {
    const uint64_t nOne = 1;
    ssize_t n;
    do n = write(fdStop_, &nOne, sizeof nOne);
    while (n < 0 && errno == EINTR);
    worker_.join();
  }
  if (fdNotify_ >= 0) close(fdNotify_);
  if (fdStop_ >= 0) close(fdStop_);
  fdNotify_ = -1;
  fdStop_ = -1;
}

std::vector<DesktopRecentFile> DesktopRecentWatch::vSnapshot() {
  std::lock_guard<std::mutex> lock(mtx_);
  return vFiles_;
}

void DesktopRecentWatch::Read() {
  std::vector<std::string> vProblems;
  std::vector<DesktopRecentFile> vFiles =
      corvane::platform::ReadDesktopRecent(sources_, nMax_, fnExists_, &vProblems);
  nReads_.fetch_add(1);
  // The file's text and its records are gone again: their pages go back
  // instead of staying with this thread's arena for the process's life.
  ReturnFreedMemory();
  for (const std::string& strProblem : vProblems)
    if (setReported_.insert(strProblem).second)
      fprintf(stderr, "vantrel: desktop recent documents: %s\n", strProblem.c_str());
  {
    std::lock_guard<std::mutex> lock(mtx_);
    // The first read is always announced (the tab may wait for it).
    if (nReads_.load() > 1 && vFiles == vFiles_) return;
    vFiles_ = std::move(vFiles);
  }
  if (fnChanged_) fnChanged_();
}

bool DesktopRecentWatch::AddWatches() {
  if (fdNotify_ < 0) return true;  // nothing can be watched: do not retry
  std::string strXbelDir, strKdeParent;
  SplitPath(sources_.strXbelPath, &strXbelDir, &strXbelName_);
  SplitPath(sources_.strKdeDir, &strKdeParent, &strKdeName_);
  bool bAll = true;
  // The two parents may be the same folder: one watch, one mask.
  auto Add = [this, &bAll](const std::string& strDir, uint32_t nMask, int* pwd) {
    if (strDir.empty() || *pwd >= 0) return;
    *pwd = inotify_add_watch(fdNotify_, strDir.c_str(), nMask);
    if (*pwd < 0) bAll = false;
  };
  if (!sources_.strXbelPath.empty()) Add(strXbelDir, kParentMask, &wdXbelParent_);
  if (!sources_.strKdeDir.empty()) {
    Add(strKdeParent, kParentMask, &wdKdeParent_);
    Add(sources_.strKdeDir, kFolderMask, &wdKde_);
  }
  return bAll;
}

bool DesktopRecentWatch::Concerns(int nWatch, const char* szName) const {
  const std::string_view svName(szName);
  if (nWatch == wdKde_) return true;
  if (nWatch == wdXbelParent_ && svName == strXbelName_) return true;
  if (nWatch == wdKdeParent_ && svName == strKdeName_) return true;
  return false;
}

void DesktopRecentWatch::Run() {
  using Clock = std::chrono::steady_clock;
  bool bWatched = AddWatches();
  Read();
  bool bPending = false;  // a change waits for its read
  Clock::time_point tRead;
  Clock::time_point tRetry = Clock::now() + std::chrono::milliseconds(kRetryMs);
  for (;;) {
    int nTimeout = -1;
    const Clock::time_point tNow = Clock::now();
    auto Until = [tNow](Clock::time_point t) {
      return static_cast<int>(std::max<int64_t>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(t - tNow).count() + 1));
    };
    if (bPending) nTimeout = Until(tRead);
    if (!bWatched) nTimeout = nTimeout < 0 ? Until(tRetry) : std::min(nTimeout, Until(tRetry));
    pollfd apfd[2] = {{fdStop_, POLLIN, 0}, {fdNotify_, POLLIN, 0}};
    const int nReady = poll(apfd, fdNotify_ >= 0 ? 2 : 1, nTimeout);
    if (nReady < 0 && errno != EINTR) return;
    if (apfd[0].revents != 0) return;
    if (nReady > 0 && fdNotify_ >= 0 && (apfd[1].revents & POLLIN) != 0) {
      alignas(inotify_event) char buf[8192];
      ssize_t n;
      while ((n = read(fdNotify_, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
          const auto* pEvent = reinterpret_cast<const inotify_event*>(p);
          p += sizeof(inotify_event) + pEvent->len;
          const char* szName = pEvent->len > 0 ? pEvent->name : "";
          if ((pEvent->mask & IN_IGNORED) != 0) {
            // A watched folder went away: watch it again when it comes back.
            if (pEvent->wd == wdKde_) wdKde_ = -1;
            if (pEvent->wd == wdXbelParent_) wdXbelParent_ = -1;
            if (pEvent->wd == wdKdeParent_) wdKdeParent_ = -1;
            bWatched = false;
            bPending = true;
            continue;
          }
          if ((pEvent->mask & IN_Q_OVERFLOW) != 0 || Concerns(pEvent->wd, szName)) {
            if (pEvent->wd != wdKde_ && pEvent->wd >= 0 && szName == strKdeName_)
              bWatched = AddWatches();  // the KDE folder came (or went)
            bPending = true;
            tRead = Clock::now() + std::chrono::milliseconds(kSettleMs);
          }
        }
      }
    }
    if (!bWatched && Clock::now() >= tRetry) {
      bWatched = AddWatches();
      tRetry = Clock::now() + std::chrono::milliseconds(kRetryMs);
      if (bWatched) {
        bPending = true;  // what came while it was not watched
        tRead = Clock::now();
      }
    }
    if (bPending && Clock::now() >= tRead) {
      bPending = false;
      Read();
    }
  }
}

}  // namespace corvane::platform

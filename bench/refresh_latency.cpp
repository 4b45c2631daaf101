// Refresh latency of the real toolbar window (Qt view, refresh worker,
// message channel, registry list store) on an X server: how long from a
// change made by another program until the re-read list is in the view,
// and the round trip of one message through the channel.
//
//   bench_refresh_latency [SAMPLES]     (run by bench/refresh_latency.sh,
//                                        which provides Xvfb and a private
//                                        registry and runtime directory)
//
// Measured, SAMPLES times each, and printed as median, 10th and 90th
// percentile, minimum and maximum in milliseconds:
//   notify   spawn "corvane-recent --notify add apps ..." -> title in view
//   set      list written in this process, the named event set -> in view
//   post     list written, spawn "corvane-post refresh" -> in view
//   spawn    spawn "corvane-post --help" to its end (the cost of starting a
//            program, for scale)
//   rtt      one PostMessageFrame (WM_USER+45) answered by the window's
//            channel, while the window's event loop runs
// Not a Google Benchmark: the goals are absolute latencies of one program
// against itself, and each sample needs the window's event loop.
#include <QApplication>
#include <QListWidget>
#include <QThread>

#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/refresher.h"
#include "app/stores/recentlist.h"
#include "app/vantrel_app.h"
#include "app/vantreldlg.h"
#include "app/view/desktop_shell.h"
#include "app/view/vantrel_channel_notifier.h"
#include "app/view/vantrel_window.h"
#include "platform/message_channel.h"
#include "platform/named_event.h"

using namespace corvane::vantrel;

extern char** environ;

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string g_strBinDir;

// Starts one of our programs (standard output to /dev/null).
pid_t Spawn(const std::vector<std::string>& vArgs) {
  std::vector<char*> argv;
  std::vector<std::string> v(vArgs);
  v[0] = g_strBinDir + "/" + v[0];
  for (std::string& s : v) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void Report(const char* szName, std::vector<double> v) {
  if (v.empty()) {
    printf("%-7s no samples\n", szName);
    return;
  }
  std::sort(v.begin(), v.end());
  auto At = [&](double q) { return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]; };
  printf("%-7s n=%3zu  median %8.3f ms  p10 %8.3f  p90 %8.3f  min %8.3f  max %8.3f\n", szName,
         v.size(), At(0.5), At(0.1), At(0.9), v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  int nSamples = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  {
    char szSelf[4096];
    ssize_t n = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (n <= 0) return 1;
    szSelf[n] = '\0';
    g_strBinDir = szSelf;
    g_strBinDir.erase(g_strBinDir.rfind('/'));
  }
  QApplication app(argc, argv);

  bool bExisted = false;
  auto pToolbarEvent =
      corvane::platform::Event::CreateNamed(kVantrelEventName, false, true, &bExisted);
  if (pToolbarEvent == nullptr || bExisted) {
    fprintf(stderr, "bench_refresh_latency: a toolbar runs already (or no runtime directory)\n");
    return 1;
  }
  auto pSetter = corvane::platform::Event::OpenNamed(kVantrelEventName);

  PlatformLauncher launcher;
  RegistryStores stores;
  DesktopShell shell;
  VantrelWindow window;
  CVantrelDlg dlg(&window, &launcher, &stores, &shell);
  window._set_pDlg(&dlg);
  window.winId();
  InstallPanelRefresher(&dlg);
  dlg.OnInitDialog();
  VantrelChannelNotifier channel(&window);
  if (!channel._get_bListening()) return 1;
  auto* pList = window.findChild<QListWidget*>(QStringLiteral("iconList"));
  if (pList == nullptr) return 1;

  auto Settle = [&](int nMs) {
    double tEnd = NowMs() + nMs;
    while (NowMs() < tEnd) {
      app.processEvents(QEventLoop::AllEvents);
      QThread::usleep(500);
    }
  };
  auto InView = [&](const QString& strTitle) {
    for (int i = 0; i < pList->count(); ++i)
      if (pList->item(i)->text() == strTitle) return true;
    return false;
  };
  // Runs the event loop until strTitle shows; returns the time it showed.
  auto WaitInView = [&](const QString& strTitle) {
    double tLimit = NowMs() + 5000;
    while (NowMs() < tLimit) {
      app.processEvents(QEventLoop::AllEvents);
      if (InView(strTitle)) return NowMs();
      QThread::usleep(100);
    }
    return -1.0;
  };
  Settle(500);

  std::vector<double> vNotify, vSet, vPost, vSpawn, vRtt;
  int nFailures = 0;
  for (int i = 0; i < nSamples; ++i) {
    // corvane-recent --notify
    std::string strTitle = "N" + std::to_string(i);
    std::string strPath = "/opt/bench/n" + std::to_string(i) + ".exe";
    double t0 = NowMs();
    pid_t pid = Spawn({"corvane-recent", "--notify", "add", "apps", strPath, strTitle});
    double t1 = WaitInView(QString::fromStdString(strTitle));
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (t1 < 0)
      ++nFailures;
    else
      vNotify.push_back(t1 - t0);
    Settle(20);

    // The event set here, after a direct write.
    strTitle = "S" + std::to_string(i);
    AddRecentApp(("/opt/bench/s" + std::to_string(i) + ".exe").c_str(), strTitle.c_str());
    t0 = NowMs();
    pSetter->Set();
    t1 = WaitInView(QString::fromStdString(strTitle));
    if (t1 < 0)
      ++nFailures;
    else
      vSet.push_back(t1 - t0);
    Settle(20);

    // corvane-post refresh
    strTitle = "P" + std::to_string(i);
    AddRecentApp(("/opt/bench/p" + std::to_string(i) + ".exe").c_str(), strTitle.c_str());
    t0 = NowMs();
    pid = Spawn({"corvane-post", "refresh"});
    t1 = WaitInView(QString::fromStdString(strTitle));
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (t1 < 0)
      ++nFailures;
    else
      vPost.push_back(t1 - t0);
    Settle(20);

    // Starting a small program, for scale.
    t0 = NowMs();
    pid = Spawn({"corvane-post", "--help"});
    if (pid > 0) waitpid(pid, nullptr, 0);
    vSpawn.push_back(NowMs() - t0);
  }

  // Round trips: a client thread posts one message at a time while this
  // thread runs the window's event loop.
  std::atomic<bool> bDone{false};
  std::thread client([&] {
    for (int i = 0; i < nSamples * 10; ++i) {
      double t0 = NowMs();
      auto r = corvane::platform::PostMessageFrame("Vantrel", WM_VANTREL_ROTATE_BACK, 0, 0, 5000);
      double t1 = NowMs();
      if (r == corvane::platform::PostResult::kAccepted) vRtt.push_back(t1 - t0);
    }
    bDone = true;
  });
  QTimer wake;  // so that the wait below sees bDone
  wake.start(20);
  while (!bDone) app.processEvents(QEventLoop::WaitForMoreEvents);
  client.join();

  Report("notify", vNotify);
  Report("set", vSet);
  Report("post", vPost);
  Report("spawn", vSpawn);
  Report("rtt", vRtt);
  if (nFailures != 0) printf("failures (not in view within 5 s): %d\n", nFailures);
  return nFailures == 0 ? 0 : 1;
}

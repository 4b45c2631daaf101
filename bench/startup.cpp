// Start-up of the toolbar ("Ours", vantrel) against a bare Qt 6 tool window
// with three tabs of five rows ("Peer", bench_startup_bare), on the X server
// of $DISPLAY. bench/startup.sh runs it under Xvfb and openbox with a
// private registry store and reports the ratios.
//
// Each repetition starts one program and measures, from just before the
// exec:
//   manual time  until the X server reports the MapNotify of its top-level
//                window (a window that is not override-redirect and whose
//                _NET_WM_PID is the child's);
//   paint_ms     until its first drawing reaches that window (the first
//                DamageNotify of a damage object made when the server
//                announced the window's creation);
//   rss_MiB      its peak resident set (VmHWM) after a settling time
//                (--settle-ms, default 500), read just before it is sent
//                SIGTERM;
//   rss1s_MiB    its resident set (VmRSS) 1 s after the MapNotify (what it
//                keeps once its start-up work is done).
// The program is then reaped before the next repetition starts. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true so
// that the programs alternate.
//
// Programs: --ours=PATH and --peer=PATH (default: vantrel and
// bench_startup_bare beside this program); --before=PATH adds a program in
// the same run (BM_Startup_Before: an older toolbar build, for before/after
// figures); --tint2="PATH ARG..." another (BM_Startup_Tint2: the tint2
// panel, a second reference; the words are split at spaces, the program
// looked for in $PATH).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Options {
  std::vector<std::string> vOurs;    // the toolbar
  std::vector<std::string> vPeer;    // the bare window
  std::vector<std::string> vBefore;  // an older toolbar; empty for none
  std::vector<std::string> vTint2;   // the tint2 panel and its arguments; empty for none
  int nSettleMs = 500;               // wait after the first paint before reading VmHWM
  int nRssAfterMapMs = 1000;         // when VmRSS is read, after the MapNotify
  int nTimeoutMs = 15000;            // give up on a start after this long
};

Options g_options;
Display* g_pDisplay = nullptr;
int g_nDamageEvent = 0;

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Windows of other clients vanish at any time: their errors are expected.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The _NET_WM_PID of a window, or -1.
long WindowPid(Window w) {
  static const Atom aPid = XInternAtom(g_pDisplay, "_NET_WM_PID", False);
  Atom type = None;
  int nFormat = 0;
  unsigned long nItems = 0, nAfter = 0;
  unsigned char* pData = nullptr;
  long nPid = -1;
  if (XGetWindowProperty(g_pDisplay, w, aPid, 0, 1, False, XA_CARDINAL, &type, &nFormat, &nItems,
                         &nAfter, &pData) == Success &&
      pData != nullptr && nItems == 1 && nFormat == 32)
    nPid = static_cast<long>(*reinterpret_cast<unsigned long*>(pData));
  if (pData != nullptr) XFree(pData);
  return nPid;
}

// A memory figure of a process's status ("VmHWM:", "VmRSS:") in MiB, or -1.
double StatusMiB(pid_t pid, const char* szField) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string strLine;
  const size_t nField = strlen(szField);
  while (std::getline(in, strLine))
    if (strLine.compare(0, nField, szField) == 0)
      return std::strtod(strLine.c_str() + nField, nullptr) / 1024.0;
  return -1;
}

// The words of a command line, split at spaces.
std::vector<std::string> Words(const std::string& strLine) {
  std::vector<std::string> vWords;
  size_t nAt = 0;
  while (nAt < strLine.size()) {
    const size_t nEnd = std::min(strLine.find(' ', nAt), strLine.size());
    if (nEnd > nAt) vWords.push_back(strLine.substr(nAt, nEnd - nAt));
    nAt = nEnd + 1;
  }
  return vWords;
}

struct StartFigures {
  double dbMapMs = -1;
  double dbPaintMs = -1;
  double dbRssMiB = -1;
  double dbRss1sMiB = -1;
  std::string strError;
};

// Starts a program (its path, then its arguments), watches the X server
// until its window is mapped and painted, lets it settle, reads its RSS and
// ends it.
StartFigures MeasureStart(const std::vector<std::string>& vWords) {
  const std::string strProgram = vWords.empty() ? std::string() : vWords.front();
  StartFigures figures;
  Display* dpy = g_pDisplay;
  // Drop whatever is left over from the previous start.
  XSync(dpy, True);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> vArgv;
  for (const std::string& strWord : vWords) vArgv.push_back(const_cast<char*>(strWord.c_str()));
  vArgv.push_back(nullptr);
  pid_t pid = 0;
  const double dbStart = NowMs();
  const int nErr = posix_spawnp(&pid, strProgram.c_str(), &actions, nullptr, vArgv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (nErr != 0) {
    figures.strError = "cannot start " + strProgram + ": " + strerror(nErr);
    return figures;
  }

  std::map<Window, double> mapFirstDamage;  // window -> first damage time
  std::set<Window> setWatched;
  std::vector<Damage> vDamages;
  Window wTop = None;
  double dbPaintAt = -1;
  double dbDeadline = dbStart + g_options.nTimeoutMs;
  const int fd = ConnectionNumber(dpy);
  for (;;) {
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      const double dbAt = NowMs();
      if (ev.type == CreateNotify && ev.xcreatewindow.parent == DefaultRootWindow(dpy) &&
          !ev.xcreatewindow.override_redirect) {
        const Window w = ev.xcreatewindow.window;
        if (setWatched.insert(w).second) {
          XSelectInput(dpy, w, StructureNotifyMask);
          vDamages.push_back(XDamageCreate(dpy, w, XDamageReportNonEmpty));
          XFlush(dpy);
        }
      } else if (ev.type == MapNotify && wTop == None && !ev.xmap.override_redirect &&
                 ev.xmap.event == ev.xmap.window && setWatched.count(ev.xmap.window) != 0) {
        if (WindowPid(ev.xmap.window) == pid) {
          wTop = ev.xmap.window;
          figures.dbMapMs = dbAt - dbStart;
          auto it = mapFirstDamage.find(wTop);
          if (it != mapFirstDamage.end()) dbPaintAt = it->second;
        }
      } else if (ev.type == g_nDamageEvent + XDamageNotify) {
        const auto* pDamage = reinterpret_cast<XDamageNotifyEvent*>(&ev);
        mapFirstDamage.emplace(pDamage->drawable, dbAt);
        if (wTop != None && pDamage->drawable == wTop && dbPaintAt < 0) dbPaintAt = dbAt;
      }
    }
    // The resident set once the start-up work is done.
    const double dbRssAt = dbStart + figures.dbMapMs + g_options.nRssAfterMapMs;
    if (figures.dbMapMs >= 0 && figures.dbRss1sMiB < 0 && NowMs() >= dbRssAt)
      figures.dbRss1sMiB = StatusMiB(pid, "VmRSS:");
    if (dbPaintAt >= 0 && figures.dbPaintMs < 0) {
      figures.dbPaintMs = dbPaintAt - dbStart;
      dbDeadline = std::max(NowMs() + g_options.nSettleMs, dbRssAt + 1);
    }
    double dbLeft = dbDeadline - NowMs();
    if (dbLeft <= 0) break;
    if (figures.dbMapMs >= 0 && figures.dbRss1sMiB < 0)
      dbLeft = std::min(dbLeft, dbRssAt - NowMs());
    int nStatus = 0;
    if (waitpid(pid, &nStatus, WNOHANG) == pid) {
      figures.strError = strProgram + " ended before it showed its window";
      pid = 0;
      break;
    }
    pollfd pfd = {fd, POLLIN, 0};
    poll(&pfd, 1, static_cast<int>(std::max(0.0, std::min(dbLeft, 50.0))) + 1);
  }
  if (pid != 0) {
    if (figures.dbPaintMs < 0 && figures.strError.empty())
      figures.strError = strProgram + " did not map and paint its window in time";
    figures.dbRssMiB = StatusMiB(pid, "VmHWM:");
    kill(pid, SIGTERM);
    int nStatus = 0;
    for (int i = 0; i < 500 && waitpid(pid, &nStatus, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid, &nStatus, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &nStatus, 0);
    }
  }
  for (Damage damage : vDamages) XDamageDestroy(dpy, damage);
  XSync(dpy, True);
  return figures;
}

void BM_Startup(benchmark::State& state, const std::vector<std::string>* pvCommand) {
  for (auto _ : state) {
    const StartFigures figures = MeasureStart(*pvCommand);
    if (!figures.strError.empty()) {
      state.SkipWithError(figures.strError.c_str());
      break;
    }
    state.SetIterationTime(figures.dbMapMs / 1e3);
    state.counters["paint_ms"] = figures.dbPaintMs;
    state.counters["rss_MiB"] = figures.dbRssMiB;
    state.counters["rss1s_MiB"] = figures.dbRss1sMiB;
  }
}

std::string BesideSelf(const char* szName) {
  char szSelf[4096];
  ssize_t n = readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
  if (n <= 0) return szName;
  std::string strSelf(szSelf, static_cast<size_t>(n));
  return strSelf.substr(0, strSelf.rfind('/') + 1) + szName;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_options.vOurs = {BesideSelf("vantrel")};
  g_options.vPeer = {BesideSelf("bench_startup_bare")};
  for (int i = 1; i < argc; ++i) {
    const std::string strArg = argv[i];
    if (strArg.rfind("--ours=", 0) == 0) {
      g_options.vOurs = {strArg.substr(7)};
    } else if (strArg.rfind("--peer=", 0) == 0) {
      g_options.vPeer = {strArg.substr(7)};
    } else if (strArg.rfind("--before=", 0) == 0) {
      g_options.vBefore = {strArg.substr(9)};
    } else if (strArg.rfind("--tint2=", 0) == 0) {
      g_options.vTint2 = Words(strArg.substr(8));
    } else if (strArg.rfind("--settle-ms=", 0) == 0) {
      g_options.nSettleMs = std::atoi(strArg.c_str() + 12);
    } else {
      fprintf(stderr, "bench_startup: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  g_pDisplay = XOpenDisplay(nullptr);
  if (g_pDisplay == nullptr) {
    fprintf(stderr, "bench_startup: cannot open the display\n");
    return 1;
  }
  int nDamageError = 0;
  if (!XDamageQueryExtension(g_pDisplay, &g_nDamageEvent, &nDamageError)) {
    fprintf(stderr, "bench_startup: the X server has no DAMAGE extension\n");
    return 1;
  }
  int nMajor = 1, nMinor = 1;
  XDamageQueryVersion(g_pDisplay, &nMajor, &nMinor);
  XSetErrorHandler(IgnoreXError);
  XSelectInput(g_pDisplay, DefaultRootWindow(g_pDisplay), SubstructureNotifyMask);
  XSync(g_pDisplay, True);

  benchmark::RegisterBenchmark("BM_Startup_Ours", BM_Startup, &g_options.vOurs)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Startup_Peer", BM_Startup, &g_options.vPeer)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  if (!g_options.vBefore.empty())
    benchmark::RegisterBenchmark("BM_Startup_Before", BM_Startup, &g_options.vBefore)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  if (!g_options.vTint2.empty())
    benchmark::RegisterBenchmark("BM_Startup_Tint2", BM_Startup, &g_options.vTint2)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  XCloseDisplay(g_pDisplay);
  return 0;
}

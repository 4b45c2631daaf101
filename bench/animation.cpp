// The toolbar's collapse animation on the real Qt window: the CPU time of
// one animation step on the user-interface thread (ours: the dialog's
// timer step, which moves and sizes the window, next to the peer: the bare
// QWidget::setGeometry of the same rectangles), and the wall time of a
// whole collapse as the timer runs it (16 ticks of 5 ms nominal).
//
// Run it on an X server with a window manager (bench/run_animation.sh
// starts Xvfb and openbox on a free display); with QT_QPA_PLATFORM=offscreen
// it measures the logic and Qt without a server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <vector>

#include "app/vantreldlg.h"
#include "app/view/vantrel_window.h"
#include "tests/app/dlg/fakes.h"

using namespace corvane::vantrel;

namespace {

QApplication* App() {
  static int argc = 1;
  static char szName[] = "bench_animation";
  static char* argv[] = {szName, nullptr};
  static QApplication* pApp = new QApplication(argc, argv);
  return pApp;
}

// A shown toolbar with the animation on, at position code 3.
struct Toolbar {
  Toolbar() {
    stores.mapSettings["AnimateWindows"] = 1;
    stores.mapSettings["Visible"] = 1;
    window._set_pDlg(&dlg);
    window.winId();
    dlg.OnInitDialog();
    Settle();
  }
  ~Toolbar() { window._set_pDlg(nullptr); }
  // Lets the window system catch up.
  static void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  // Runs the event loop until the running animation has ended.
  void RunToEnd() {
    while (dlg._get_bAnimating() != 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }

  // The application exists before the window.
  struct AppFirst {
    AppFirst() { App(); }
  } appFirst;
  FakeLauncher launcher;
  FakeStores stores;
  VantrelWindow window;
  CVantrelDlg dlg{&window, &launcher, &stores};
};

// Ours: one timer step of the dialog (state update, move and size of the
// window), alternately collapsing and expanding.
void BM_AnimationStep_Ours(benchmark::State& state) {
  Toolbar tb;
  bool bHide = true;
  for (auto _ : state) {
    if (tb.dlg._get_bAnimating() == 0) {
      state.PauseTiming();
      if (bHide)
        tb.dlg.HideToolbar();
      else
        tb.dlg.ShowToolbar();
      bHide = !bHide;
      state.ResumeTiming();
    }
    tb.dlg.SendMessage(WM_TIMER, kAnimationTimerId, 0);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}
BENCHMARK(BM_AnimationStep_Ours);

// Peer: the same window moved and sized through 17 rectangles of a
// collapse with QWidget::setGeometry alone, shown and hidden as ours is.
void BM_AnimationStep_Peer(benchmark::State& state) {
  Toolbar tb;
  const QRect start = tb.window.geometry();
  std::vector<QRect> vRects;
  for (int i = 0; i <= 16; ++i)
    vRects.push_back(QRect(start.x() + i * (949 - start.x()) / 16,
                           start.y() + i * (728 - start.y()) / 16,
                           std::max(1, start.width() - i * start.width() / 16),
                           std::max(1, start.height() - i * start.height() / 16)));
  // Like the dialog's collapse: mapped at the first step, unmapped after
  // the last one.
  size_t n = 0;
  for (auto _ : state) {
    const size_t i = n % vRects.size();
    tb.window.setGeometry(vRects[i]);
    if (i == 0) tb.window.show();
    if (i + 1 == vRects.size()) tb.window.hide();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ++n;
  }
}
BENCHMARK(BM_AnimationStep_Peer);

// A whole collapse from the shown place to the unmapped window, as the
// 5 ms timer runs it (wall time), and the number of ticks it took.
void BM_FullCollapse(benchmark::State& state) {
  Toolbar tb;
  for (auto _ : state) {
    tb.dlg.HideToolbar();
    tb.RunToEnd();
    state.PauseTiming();
    tb.dlg.ShowToolbar();
    tb.RunToEnd();
    Toolbar::Settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FullCollapse)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();

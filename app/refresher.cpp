// The refresh worker; see refresher.h.
#include "app/refresher.h"

#include <memory>

#include "app/vantrel_app.h"
#include "app/vantreldlg.h"

namespace corvane::vantrel {

using corvane::platform::WaitResult;

namespace {

// The process's refresher (one toolbar per process).
std::unique_ptr<PanelRefresher> g_pRefresher;

}  // namespace

PanelRefresher::PanelRefresher() : strEventName_(kVantrelEventName) {}

PanelRefresher::~PanelRefresher() {
  Kill();
}

void PanelRefresher::DoWork() {
  std::unique_ptr<corvane::platform::Event> pEvent =
      corvane::platform::Event::OpenNamed(strEventName_);
  if (pEvent == nullptr) {
    // Nothing to reset and nothing to wait for.
    bWorkEnded_.store(true);
    return;
  }
  pEvent->Reset();
  while (_get_isDying() == 0) {
    WaitResult nResult = corvane::platform::Event::WaitAny(*pEvent, stopEvent_);
    if (nResult != WaitResult::kObject0 || _get_isDying() != 0) break;
    pEvent->Reset();
    Thread::ParkPoint();
    if (_get_isDying() != 0) break;
    nSignals_.fetch_add(1);
    if (panel != nullptr) panel->PostRefresh();
  }
  bWorkEnded_.store(true);
}

void PanelRefresher::EndWork() {
  // Also runs on the worker after DoWork; a stop signal nobody takes then
  // is harmless.
  if (_get_isDying() != 0) stopEvent_.Release();
}

void InstallPanelRefresher(CVantrelDlg* pDlg) {
  pDlg->_set_pfnStartRefresher([](CVantrelDlg* pPanel) {
    if (g_pRefresher != nullptr) return;
    g_pRefresher = std::make_unique<PanelRefresher>();
    g_pRefresher->panel = pPanel;
    g_pRefresher->Start();
  });
  pDlg->_set_pfnStopRefresher([] {
    if (g_pRefresher == nullptr) return;
    g_pRefresher->Kill();
    g_pRefresher.reset();
  });
}

}  // namespace corvane::vantrel

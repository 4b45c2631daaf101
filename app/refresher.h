// PanelRefresher: the toolbar's refresh worker. It waits for the named
// event "Vantrel" (set by the suite's other programs after they changed a
// list) and has the tool window re-read the list of its current tab.
//
// The refill itself never runs on the worker: the worker asks the window
// to post WM_USER+44 to itself (CVantrelDlg::PostRefresh), and the window
// runs RefreshList on the user-interface thread. Signals that arrive while
// a refresh is pending or running collapse into at most one more refresh.
//
// Ownership. The refresher does not own `panel`; Kill (which the
// destructor calls) returns only after the worker has ended, so the window
// must stay alive until then and is never touched afterwards.
//
// Threading. Construct, Start and Kill on the user-interface thread.
#pragma once

#include <string>

#include "app/threads.h"

namespace corvane::vantrel {

class CVantrelDlg;

class PanelRefresher : public ActiveObject {
 public:
  PanelRefresher();
  // Kills the worker (joining it) when it still runs.
  ~PanelRefresher() override;

  // The window whose list is refreshed (not owned). REQUIRES: set before
  // Start and left alone while the worker runs.
  CVantrelDlg* panel = nullptr;

  // The name of the event waited for ("Vantrel"). REQUIRES: set before
  // Start.
  void _set_strEventName(std::string strName) { strEventName_ = std::move(strName); }

  // Refresh requests made so far (one per signal taken); for tests.
  int32_t _get_nSignals() const { return nSignals_.load(); }
  // True once DoWork returned (event missing, stop, or a failed wait).
  bool _get_bWorkEnded() const { return bWorkEnded_.load(); }

 protected:
  void BeginWork() override {}
  // 1. open the named event; 2. reset it when the open succeeded (the
  // signal it carries from its creation is dropped, so no refresh happens
  // at start-up); 3. end when the open failed; 4. until stopped: wait for
  // the event or the stop event, reset the named event, ask the panel to
  // refresh.
  void DoWork() override;
  // Sets the stop event: a DoWork waiting returns at once.
  void EndWork() override;

 private:
  std::string strEventName_;             // the named event's name
  Event stopEvent_;                      // set by EndWork
  std::atomic<int32_t> nSignals_{0};     // signals taken
  std::atomic<bool> bWorkEnded_{false};  // DoWork has returned
};

// Sets up the process's refresher for a tool window: the window's
// initialisation creates it (once per process) with the window as `panel`
// and starts it; the window's destruction kills and deletes it.
void InstallPanelRefresher(CVantrelDlg* pDlg);

}  // namespace corvane::vantrel

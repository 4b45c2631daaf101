// Whether the toolbar's window can be shown: the X display of the session
// answers. Checked before the widget application starts, because Qt ends
// the process with SIGABRT when it cannot open its display.
#pragma once

#include <string>

#include "app/view/answer_ahead.h"

// True when the toolbar can open its display. A platform other than X11
// chosen through QT_QPA_PLATFORM (offscreen, wayland, ...) is left to Qt and
// counts as usable, as does a Wayland session without DISPLAY. Otherwise
// DISPLAY must name an X server that accepts a connection; on failure
// *pstrError (optional) holds "cannot open display <name>" or "cannot open
// display: DISPLAY is not set".
bool CanOpenDisplay(std::string* pstrError);

// CanOpenDisplay asked on a thread of its own, so that the connection is
// made while the caller does other work.
//
// Ownership and threading. One object, used by one thread; the checking
// thread reads the environment only (the caller does not change it while
// the check runs). The destructor waits for the thread.
class DisplayCheck {
 public:
  DisplayCheck() = default;
  DisplayCheck(const DisplayCheck&) = delete;
  DisplayCheck& operator=(const DisplayCheck&) = delete;
  ~DisplayCheck() = default;

  // Starts the check; a second call does nothing. When no thread can be
  // started, it checks here and now.
  void Start();

  // CanOpenDisplay's answer and error text, from the check Start began
  // (checked now when Start was not called). Waits for the thread the first
  // time.
  bool Answer(std::string* pstrError);

 private:
  struct Result {
    bool bOk = false;      // CanOpenDisplay's answer
    std::string strError;  // its error text
  };
  AnswerAhead<Result> result_;  // the check, on its thread
};

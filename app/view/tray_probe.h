// Whether the desktop has a notification area, asked while the toolbar
// builds its window.
//
// The window's type depends on the answer (a tool window that hides into
// the notification area, or a normal window that minimises when there is
// none), so it is needed before the window first shows. Qt's own check
// (QSystemTrayIcon::isSystemTrayAvailable) runs on the GUI thread only and
// waits there for a series of session-bus calls; the probe asks the X
// server on the application's connection (one request ahead, one round
// trip when the answer is read) and the session bus, when asked at all,
// on a thread of its own.
//
// A notification area is there when either of the two kinds Qt's tray
// icon can use is there:
//   - an X notification area: the selection _NET_SYSTEM_TRAY_S<screen> of
//     the application's X display has an owner (platform xcb only);
//   - a status-notifier host on the session bus: the service
//     org.kde.StatusNotifierWatcher says IsStatusNotifierHostRegistered
//     (the service is never started for the question). Only a bus the
//     session names is asked (SessionBusNamed): without one, the bus
//     library would start a bus of its own ("autolaunch"), forking the
//     process while the GUI thread builds the window; none there means no
//     status-notifier host.
// The probe answers once, for the moment it asked; whether a notification
// area comes or goes later is Qt's check's business (see VantrelTray).
//
// Before the first picture the toolbar does not wait for the session bus
// unless the last run showed its icon (QuickAnswer): a desktop whose only
// notification area is a status-notifier host then gets the tool window
// from its second start on, and the icon as soon as Qt's check finds the
// host.
//
// Ownership and threading. One object, owned by the GUI thread, which calls
// every member. The asking thread uses only the session bus
// (QDBusConnection is thread-safe), never a widget; the X question uses the
// application's X connection (libxcb is thread-safe). The destructor waits
// for the asking thread.
#pragma once

#include <optional>

#include "app/view/answer_ahead.h"

struct xcb_connection_t;

namespace corvane::vantrel {

// Whether the session names a session bus: szAddress (the value of
// DBUS_SESSION_BUS_ADDRESS) is not empty, or szRuntimeDir (the value of
// XDG_RUNTIME_DIR) holds a socket named "bus", the place a per-user bus
// listens. Either may be null (the variable is unset).
bool SessionBusNamed(const char* szAddress, const char* szRuntimeDir);

class NotificationAreaProbe {
 public:
  NotificationAreaProbe() = default;
  NotificationAreaProbe(const NotificationAreaProbe&) = delete;
  NotificationAreaProbe& operator=(const NotificationAreaProbe&) = delete;
  // Waits for the asking thread when it runs.
  ~NotificationAreaProbe();

  // Sends the X question (without waiting for its reply) and reads the
  // environment; a second call does nothing. The session bus is asked only
  // when an answer needs it.
  // REQUIRES: GUI thread; a QGuiApplication exists.
  void Start();

  // Whether an X notification area was there when Start asked (asks now
  // when Start was not called). Waits for the X server the first time.
  // REQUIRES: GUI thread; a QGuiApplication exists.
  bool XAreaThere();

  // Whether a notification area was there when it was asked: an X one, or
  // else a status-notifier host (asked on the asking thread, started here
  // when it was not yet). Waits for the asking thread the first time; the
  // session-bus question gives up after kBusTimeoutMs (answer: none there).
  // REQUIRES: GUI thread; a QGuiApplication exists.
  bool Answer();

  // The answer the window is built on, without waiting for the session bus
  // unless bLastRunShowedIcon: true when an X notification area is there;
  // else Answer() when bLastRunShowedIcon; else false, and the bus is not
  // asked.
  // REQUIRES: GUI thread; a QGuiApplication exists.
  bool QuickAnswer(bool bLastRunShowedIcon);

  // How long the session-bus question waits for its reply.
  static constexpr int kBusTimeoutMs = 500;

 private:
  bool bStarted_ = false;            // Start has run
  xcb_connection_t* pConnection_{};  // the application's X connection; null: none
  unsigned int nAtomCookie_ = 0;     // the X question's first request (pConnection_ only)
  int nScreen_ = 0;                  // the default screen of $DISPLAY
  std::optional<bool> oXArea_;       // the X answer, once read
  bool bBusNamed_ = false;           // the session names a bus (read by Start)
  AnswerAhead<bool> busAnswer_;      // the session-bus question, on its thread
};

}  // namespace corvane::vantrel

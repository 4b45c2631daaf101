// Whether the desktop has a notification area, asked on a thread of its own
// while the toolbar builds its window.
//
// The window's type depends on the answer (a tool window that hides into
// the notification area, or a normal window that minimises when there is
// none), so it is needed before the window first shows. Qt's own check
// (QSystemTrayIcon::isSystemTrayAvailable) runs on the GUI thread only and
// waits there for a series of session-bus calls; asked ahead on another
// thread, the answer is ready when the window needs it.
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
// Ownership and threading. One object, owned by the GUI thread, which calls
// Start and Answer. The asking thread uses only the application's X
// connection (libxcb is thread-safe) and the session bus (QDBusConnection is
// thread-safe), never a widget. The destructor waits for the thread.
#pragma once

#include "app/view/answer_ahead.h"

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
  // Waits for the asking thread when Answer was not called.
  ~NotificationAreaProbe() = default;

  // Starts asking; a second call does nothing. When no thread can be
  // started, it asks here and now.
  // REQUIRES: GUI thread; a QGuiApplication exists.
  void Start();

  // Whether a notification area was there when Start asked (asks now when
  // Start was not called). Waits for the asking thread the first time; the
  // session-bus question gives up after kBusTimeoutMs (answer: none there).
  // REQUIRES: GUI thread; a QGuiApplication exists.
  bool Answer();

  // How long the session-bus question waits for its reply.
  static constexpr int kBusTimeoutMs = 500;

 private:
  AnswerAhead<bool> answer_;  // the question, on its thread
};

}  // namespace corvane::vantrel

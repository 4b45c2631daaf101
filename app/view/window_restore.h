// Bringing a minimised (iconic) top-level X window back, whatever the
// window manager does with minimised windows.
//
// Qt un-minimises an X window by mapping it again, which is the ICCCM way
// for a window manager that unmaps iconic windows (openbox, most plain
// window managers). Compositing managers such as mutter keep an iconic
// window mapped, so mapping it does nothing there; they, like KWin, restore
// a window on the EWMH activation request (_NET_ACTIVE_WINDOW sent to the
// root window), which is what a taskbar sends. The toolbar is shown on a
// user's request (its tray icon, a key bound to corvane-post toggle), so it
// sends that request as a taskbar would (source indication 2), and the
// window manager's focus-stealing rules do not turn it into a mere
// "demands attention".
//
// Kept apart from the Qt code: the X headers define names that clash with
// Qt's.
//
// Threading. GUI thread: the requests go through the widget application's
// own X connection.
#pragma once

namespace corvane::vantrel {

// Whether the X window wid is iconic (WM_STATE says IconicState, or
// _NET_WM_STATE holds _NET_WM_STATE_HIDDEN). False when the platform is not
// X or the window manager says nothing.
// REQUIRES: GUI thread, a QGuiApplication exists.
bool IsWindowIconic(unsigned long wid);

// Asks the window manager to restore and activate the top-level X window
// wid (_NET_ACTIVE_WINDOW as a taskbar sends it). Does nothing when the
// platform is not X or the window manager does not list the request in
// _NET_SUPPORTED; returns whether the request was sent.
// REQUIRES: GUI thread, a QGuiApplication exists.
bool RequestWindowRestore(unsigned long wid);

// Reads where the X server has the X window wid: its position on the root
// window and its size (the client area, without the window manager's
// frame). False when the platform is not X or wid is gone.
// REQUIRES: GUI thread, a QGuiApplication exists.
bool ReadServerGeometry(unsigned long wid, int* px, int* py, int* pnWidth, int* pnHeight);

}  // namespace corvane::vantrel

// Whether the toolbar's window can be shown: the X display of the session
// answers. Checked before the widget application starts, because Qt ends
// the process with SIGABRT when it cannot open its display.
#pragma once

#include <string>

// True when the toolbar can open its display. A platform other than X11
// chosen through QT_QPA_PLATFORM (offscreen, wayland, ...) is left to Qt and
// counts as usable, as does a Wayland session without DISPLAY. Otherwise
// DISPLAY must name an X server that accepts a connection; on failure
// *pstrError (optional) holds "cannot open display <name>" or "cannot open
// display: DISPLAY is not set".
bool CanOpenDisplay(std::string* pstrError);

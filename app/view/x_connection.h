// The widget application's own X connection, for the few questions the
// toolbar asks the X server and the window manager itself (the window's
// frame, its restoring, the notification area), so that none of them opens
// a connection of its own.
//
// Threading. GUI thread (the application object is read); the connection
// itself may be used from the GUI thread only, as Qt uses it.
#pragma once

#include <xcb/xcb.h>

namespace corvane::vantrel {

// The connection of the QGuiApplication; null when there is none or it
// does not run on Qt's X platform.
xcb_connection_t* WidgetXConnection();

// The root window of the screen $DISPLAY names (the one Qt's connection
// opened); XCB_WINDOW_NONE when the connection has no such screen.
// REQUIRES: pConnection is not null.
xcb_window_t DefaultRoot(xcb_connection_t* pConnection);

}  // namespace corvane::vantrel

// The widget application's own X connection, for the questions the toolbar
// asks the X server on the GUI thread (the window's restoring, the
// notification area). The window's frame is asked on a connection of its
// own (frame_extents.h): its answer is awaited as an event, which needs an
// event selection of its own.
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

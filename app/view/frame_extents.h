// The frame an X window manager puts around a top-level window, asked for
// before the window is shown (_NET_REQUEST_FRAME_EXTENTS, answered in
// _NET_FRAME_EXTENTS), so the window can be placed frame included from the
// start. Kept apart from the Qt code: the X headers define names that
// clash with Qt's.
//
// Threading. GUI thread (it opens its own short-lived X connection).
#pragma once

#include <QMargins>

// Asks the window manager for the frame of the X window wid and reads its
// answer into *pm (left, top, right, bottom). False when the platform is
// not X, the window manager does not offer the request, or no answer comes
// within half a second; *pm is then unchanged.
bool AskFrameExtents(unsigned long wid, QMargins* pm);

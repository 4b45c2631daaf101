// The frame an X window manager puts around a top-level window, asked for
// before the window is shown (_NET_REQUEST_FRAME_EXTENTS, answered in
// _NET_FRAME_EXTENTS), so the window can be placed frame included from the
// start. Kept apart from the Qt code: the X headers define names that
// clash with Qt's.
//
// The question goes out on the widget application's own X connection: no
// connection or thread of its own. The window manager answers by setting
// the property, which is read back (a reply to a request of ours, so Qt's
// events are not touched and the window's event mask stays Qt's).
//
// Threading. GUI thread only (AskFrameExtents, FrameExtentsQuery).
#pragma once

#include <QMargins>

#include <stdint.h>

namespace corvane::vantrel {

// Asks the window manager for the frame of the X window wid and reads its
// answer into *pm (left, top, right, bottom). False when the platform is
// not X, the window manager does not offer the request, or no answer comes
// within half a second; *pm is then unchanged.
bool AskFrameExtents(unsigned long wid, QMargins* pm);

// The same question asked ahead of time: Start sends it (one round trip to
// the server for the atoms' names) and returns, so that the window manager
// answers while the toolbar does other work; Answer then reads the answer,
// waiting for it no longer than AskFrameExtents would.
class FrameExtentsQuery {
 public:
  FrameExtentsQuery() = default;
  FrameExtentsQuery(const FrameExtentsQuery&) = delete;
  FrameExtentsQuery& operator=(const FrameExtentsQuery&) = delete;
  // Drops the reply of a question whose answer was not read.
  ~FrameExtentsQuery();

  // Asks for the frame of the X window wid. Does nothing when the platform
  // is not X, wid is 0 or a question was asked already.
  // REQUIRES: GUI thread, a QGuiApplication exists.
  void Start(unsigned long wid);

  // Waits for the answer and reads it into *pm: true when the window
  // manager answered for window wid (the window Start asked about); false
  // otherwise (*pm unchanged), also when Start was not called. Asks once:
  // a second call answers false.
  bool Answer(unsigned long wid, QMargins* pm);
  // Whether Start asked about window wid (then Answer's false means the
  // window manager gave no answer, and asking again is no use).
  bool AskedFor(unsigned long wid) const { return wid_ != 0 && wid_ == wid; }

 private:
  unsigned long wid_ = 0;          // the window asked about; 0: none
  bool bPending_ = false;          // asked, and the answer not read yet
  uint32_t atomExtents_ = 0;       // _NET_FRAME_EXTENTS; 0: none
  uint32_t nSupportedCookie_ = 0;  // the pending read of the root's _NET_SUPPORTED
  uint32_t atomRequest_ = 0;       // _NET_REQUEST_FRAME_EXTENTS, looked for in it
};

}  // namespace corvane::vantrel

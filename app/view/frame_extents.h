// The frame an X window manager puts around a top-level window, asked for
// before the window is shown (_NET_REQUEST_FRAME_EXTENTS, answered in
// _NET_FRAME_EXTENTS), so the window can be placed frame included from the
// start. Kept apart from the Qt code: the X headers define names that
// clash with Qt's.
//
// Threading. AskFrameExtents: GUI thread (it opens its own short-lived X
// connection). FrameExtentsQuery: owned and called by the GUI thread; its
// thread has its own X connection and touches nothing else.
#pragma once

#include <QMargins>

#include <thread>

namespace corvane::vantrel {

// Asks the window manager for the frame of the X window wid and reads its
// answer into *pm (left, top, right, bottom). False when the platform is
// not X, the window manager does not offer the request, or no answer comes
// within half a second; *pm is then unchanged.
bool AskFrameExtents(unsigned long wid, QMargins* pm);

// The same question asked ahead of time: Start sends it on a thread of its
// own and returns at once, so that the window manager answers while the
// toolbar does other work; Answer then waits for the reply (no longer than
// AskFrameExtents would).
class FrameExtentsQuery {
 public:
  FrameExtentsQuery() = default;
  FrameExtentsQuery(const FrameExtentsQuery&) = delete;
  FrameExtentsQuery& operator=(const FrameExtentsQuery&) = delete;
  // Waits for the thread.
  ~FrameExtentsQuery();

  // Asks for the frame of the X window wid. Does nothing when the platform
  // is not X, wid is 0 or a question was asked already.
  // REQUIRES: GUI thread, a QGuiApplication exists.
  void Start(unsigned long wid);

  // Waits for the answer and reads it into *pm: true when the window
  // manager answered for window wid (the window Start asked about); false
  // otherwise (*pm unchanged), also when Start was not called.
  bool Answer(unsigned long wid, QMargins* pm);
  // Whether Start asked about window wid (then Answer's false means the
  // window manager gave no answer, and asking again is no use).
  bool AskedFor(unsigned long wid) const { return wid_ != 0 && wid_ == wid; }

 private:
  std::thread thread_;      // the asking thread until Answer joins it
  unsigned long wid_ = 0;   // the window asked about; 0: none
  bool bAnswered_ = false;  // written by the thread, read after the join
  QMargins marginsAnswer_;  // likewise
};

}  // namespace corvane::vantrel

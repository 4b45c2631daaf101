// The window manager's frame extents; see frame_extents.h.
#include "app/view/frame_extents.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

// Whether the window manager lists atomWanted in _NET_SUPPORTED.
bool Supports(Display* pDisplay, Atom atomWanted) {
  const Atom atomSupported = XInternAtom(pDisplay, "_NET_SUPPORTED", False);
  Atom atomType = None;
  int nFormat = 0;
  unsigned long nItems = 0, nAfter = 0;
  unsigned char* pData = nullptr;
  bool bFound = false;
  if (XGetWindowProperty(pDisplay, DefaultRootWindow(pDisplay), atomSupported, 0, 4096, False,
                         XA_ATOM, &atomType, &nFormat, &nItems, &nAfter, &pData) == Success &&
      pData != nullptr) {
    if (atomType == XA_ATOM && nFormat == 32) {
      // Format-32 data arrives as an array of longs (Atom).
      const Atom* pAtoms = reinterpret_cast<const Atom*>(pData);
      for (unsigned long i = 0; i < nItems && !bFound; ++i) bFound = pAtoms[i] == atomWanted;
    }
    XFree(pData);
  }
  return bFound;
}

// Reads _NET_FRAME_EXTENTS of wid; false while it is not there.
bool ReadExtents(Display* pDisplay, Window wid, Atom atomExtents, QMargins* pm) {
  Atom atomType = None;
  int nFormat = 0;
  unsigned long nItems = 0, nAfter = 0;
  unsigned char* pData = nullptr;
  bool bRead = false;
  if (XGetWindowProperty(pDisplay, wid, atomExtents, 0, 4, False, XA_CARDINAL, &atomType, &nFormat,
                         &nItems, &nAfter, &pData) == Success &&
      pData != nullptr) {
    if (atomType == XA_CARDINAL && nFormat == 32 && nItems == 4) {
      // left, right, top, bottom
      const long* pl = reinterpret_cast<const long*>(pData);
      auto Side = [](long n) { return static_cast<int>(std::clamp(n, 0L, 1000L)); };
      *pm = QMargins(Side(pl[0]), Side(pl[2]), Side(pl[1]), Side(pl[3]));
      bRead = true;
    }
    XFree(pData);
  }
  return bRead;
}

// Asks on a connection of its own. Any thread: libX11 (1.8 on) makes
// itself thread-safe, and the connection is used by this call alone.
bool AskOwnConnection(unsigned long wid, QMargins* pm);

}  // namespace

bool AskFrameExtents(unsigned long wid, QMargins* pm) {
  if (QGuiApplication::platformName() != QLatin1String("xcb") || wid == 0) return false;
  return AskOwnConnection(wid, pm);
}

FrameExtentsQuery::~FrameExtentsQuery() {
  if (thread_.joinable()) thread_.join();
}

void FrameExtentsQuery::Start(unsigned long wid) {
  if (wid_ != 0 || wid == 0 || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  try {
    thread_ = std::thread([this, wid] { bAnswered_ = AskOwnConnection(wid, &marginsAnswer_); });
    wid_ = wid;
  } catch (const std::system_error&) {
    // No thread: Answer says no, and the caller asks itself.
  }
}

bool FrameExtentsQuery::Answer(unsigned long wid, QMargins* pm) {
  if (thread_.joinable()) thread_.join();
  if (wid_ == 0 || wid != wid_ || !bAnswered_) return false;
  *pm = marginsAnswer_;
  return true;
}

namespace {

bool AskOwnConnection(unsigned long wid, QMargins* pm) {
  Display* pDisplay = XOpenDisplay(nullptr);
  if (pDisplay == nullptr) return false;
  const Atom atomRequest = XInternAtom(pDisplay, "_NET_REQUEST_FRAME_EXTENTS", False);
  const Atom atomExtents = XInternAtom(pDisplay, "_NET_FRAME_EXTENTS", False);
  bool bAnswered = false;
  if (Supports(pDisplay, atomRequest)) {
    // Hear the answer as it is set instead of looking again and again.
    XSelectInput(pDisplay, wid, PropertyChangeMask);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = wid;
    event.xclient.message_type = atomRequest;
    event.xclient.format = 32;
    XSendEvent(pDisplay, DefaultRootWindow(pDisplay), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(pDisplay);
    // The window manager may have answered an earlier request already.
    bAnswered = ReadExtents(pDisplay, wid, atomExtents, pm);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!bAnswered) {
      while (!bAnswered && XPending(pDisplay) > 0) {
        XNextEvent(pDisplay, &event);
        if (event.type == PropertyNotify && event.xproperty.window == wid &&
            event.xproperty.atom == atomExtents && event.xproperty.state == PropertyNewValue)
          bAnswered = ReadExtents(pDisplay, wid, atomExtents, pm);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (bAnswered || left.count() <= 0) break;
      pollfd pfd = {ConnectionNumber(pDisplay), POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(left.count()));
    }
  }
  XCloseDisplay(pDisplay);
  return bAnswered;
}

}  // namespace

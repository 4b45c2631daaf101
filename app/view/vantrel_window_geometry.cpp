// The tool window's geometry: its frame, placement on the screen, showing,
// hiding and restoring, the screens and the link cursor. The rest of the
// window is in vantrel_window.cpp; see vantrel_window.h.
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/shell/artwork.h"
#include "app/vantreldlg.h"
#include "app/view/frame_extents.h"
#include "app/view/vantrel_tray.h"
#include "app/view/vantrel_window.h"
#include "app/view/window_restore.h"

namespace corvane::vantrel {

void VantrelWindow::AskFrameAhead() {
  if (bFrameAsked_ || pFrameQuery_) return;
  pFrameQuery_ = std::make_unique<FrameExtentsQuery>();
  pFrameQuery_->Start(static_cast<unsigned long>(winId()));
}

QMargins VantrelWindow::FrameMargins() {
  if (bFrameKnown_) return marginsFrame_;
  // Once the window is managed, Qt knows its frame (asking it may cost a
  // round trip to the server, so the answer is kept).
  const QRect rectFrame = frameGeometry();
  const QRect rectClient = geometry();
  if (rectFrame != rectClient) {
    marginsFrame_ =
        QMargins(rectClient.left() - rectFrame.left(), rectClient.top() - rectFrame.top(),
                 rectFrame.right() - rectClient.right(), rectFrame.bottom() - rectClient.bottom());
    bFrameKnown_ = true;
    return marginsFrame_;
  }
  // Before that, the window manager's announced extents.
  if (!bFrameAsked_) {
    bFrameAsked_ = true;
    QMargins m;
    const auto wid = static_cast<unsigned long>(winId());
    const bool bAnswered = pFrameQuery_ && pFrameQuery_->AskedFor(wid)
                               ? pFrameQuery_->Answer(wid, &m)
                               : AskFrameExtents(wid, &m);
    if (bAnswered) marginsFrame_ = m;
    pFrameQuery_.reset();
  }
  return marginsFrame_;
}

void VantrelWindow::SetOuterGeometry(const VantrelRect& rect, bool bFixNow) {
  if (bRestoring_) {
    // Placed once the window manager has restored the window.
    rectRequested_ = rect;
    return;
  }
  const QMargins m = FrameMargins();
  // The client area is never empty (X refuses that). The size is fixed:
  // only placement and the hiding animation change it, never the user
  // (no resize grip, no maximise), so the contents always fit.
  const QSize size(std::max(1, rect.width - m.left() - m.right()),
                   std::max(1, rect.height - m.top() - m.bottom()));
  const QRect rectClient(QPoint(rect.x + m.left(), rect.y + m.top()), size);
  rectRequested_ = rect;
  if (minimumSize() == size && maximumSize() == size) {
    // Fixed at this size already: one request, the place.
    setGeometry(rectClient);
    return;
  }
  // A new size goes to the window manager in the same request as the place.
  // The size limits are opened for it, and closed on the new size only
  // once the window keeps that size: a window manager reads the limits when
  // it gets to their change, which may be after later changes, and would
  // otherwise hold the window to the new size at its old place first, a
  // frame of its own.
  // A size that is to hold at once (the end of an animation, a placement)
  // is fixed before the window is moved, so the window manager never sees
  // open limits and a rectangle it could still change.
  if (bFixNow) {
    pFixSizeTimer_->stop();
    setFixedSize(size);
    setGeometry(rectClient);
    return;
  }
  const QSize sizeAny(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (minimumSize() != QSize(1, 1)) setMinimumSize(1, 1);
  if (maximumSize() != sizeAny) setMaximumSize(sizeAny);
  setGeometry(rectClient);
  sizeToFix_ = size;
  pFixSizeTimer_->start(kFixSizeDelayMs);
}

void VantrelWindow::PollRestored(int nPollsLeft) {
  if (!bRestoring_) return;
  // The window manager says it is restored, and has had a moment to end
  // its own restore (mutter takes geometry asked for before that in any
  // order, or not at all).
  const bool bWaited = kRestorePolls - nPollsLeft >= kRestoreMinPolls;
  if (!bEnded_ && nPollsLeft > 1 && (!bWaited || IsWindowIconic(vGetWindowHandle()))) {
    QTimer::singleShot(kRestorePollMs, this, [this, nPollsLeft] { PollRestored(nPollsLeft - 1); });
    return;
  }
  bRestoring_ = false;
  if (bEnded_) return;
  SetOuterGeometry(rectRequested_, true);
  nRestoreCheckRun_ = nRestoreRun_;
  CheckRestoredGeometry(kRestoreChecks);
}

void VantrelWindow::CheckRestoredGeometry(int nChecksLeft) {
  if (bEnded_ || !isVisible() || isMinimized() || nRestoreCheckRun_ != nRestoreRun_) return;
  // A window manager that restores the window while it is being moved
  // (mutter) may end with a rectangle of an animation step it took late:
  // the last one asked for is asked for again.
  // The X server's answer, not Qt's: Qt takes the rectangle it last asked
  // for as the window's own.
  const QMargins m = FrameMargins();
  const QRect rectWanted(rectRequested_.x + m.left(), rectRequested_.y + m.top(),
                         rectRequested_.width - m.left() - m.right(),
                         rectRequested_.height - m.top() - m.bottom());
  int x = 0, y = 0, nWidth = 0, nHeight = 0;
  if (!ReadServerGeometry(vGetWindowHandle(), &x, &y, &nWidth, &nHeight)) return;
  if (QRect(x, y, nWidth, nHeight) != rectWanted) {
    // Qt must see a change to ask again.
    const VantrelRect rectOuter = rectRequested_;
    setGeometry(rectWanted.translated(1, 0));
    SetOuterGeometry(rectOuter, true);
  }
  // The window manager may still be busy restoring: checked again.
  if (nChecksLeft > 1)
    QTimer::singleShot(kRestoreCheckMs, this,
                       [this, nChecksLeft] { CheckRestoredGeometry(nChecksLeft - 1); });
}

VantrelRect VantrelWindow::vGetWindowRect() {
  const QRect r = geometry();
  const QMargins m = FrameMargins();
  return {r.x() - m.left(), r.y() - m.top(), r.width() + m.left() + m.right(),
          r.height() + m.top() + m.bottom()};
}

void VantrelWindow::vSetWindowPos(const VantrelRect& rect) {
  SetOuterGeometry(rect, true);
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
}

void VantrelWindow::vMoveWindow(const VantrelRect& rect) {
  SetOuterGeometry(rect, true);
}

void VantrelWindow::vAnimateWindow(const VantrelRect& rect) {
  SetOuterGeometry(rect, false);
}

void VantrelWindow::vShowWindow(bool bShow) {
  if (!bShow) {
    // A restore that is still checked is over.
    ++nRestoreRun_;
    bRestoring_ = false;
    // Without a tray icon a withdrawn window could never be brought back
    // from the taskbar or window list. A Wayland client cannot un-minimise
    // itself, though: there it is always withdrawn, and shown again anew.
    bHiddenAsIconic_ = pTray_ != nullptr && !bNativeWayland_ &&
                       !pTray_->IsIconShown(vGetWindowHandle(), kToolbarIconId);
    if (bHiddenAsIconic_)
      showMinimized();
    else
      hide();
    return;
  }
  const bool bWasIconic = bHiddenAsIconic_;
  bHiddenAsIconic_ = false;
  if (isVisible() && !isMinimized() && !bWasIconic) return;  // every animation step asks
  // A window manager takes the size the window's hints name when it maps
  // the window: they name the size it has now.
  if (pFixSizeTimer_->isActive()) {
    pFixSizeTimer_->stop();
    setFixedSize(sizeToFix_);
  }
  const bool bIconic = isMinimized() || (bWasIconic && IsWindowIconic(vGetWindowHandle()));
  if (bIconic) {
    showNormal();
    // Qt maps the window again, which a window manager that keeps iconic
    // windows mapped (mutter) ignores; the activation request restores it
    // there, and on every other window manager too.
    if (RequestWindowRestore(vGetWindowHandle())) {
      // Geometry asked for while the window manager restores the window
      // may be taken in any order (mutter): it waits until the window is
      // restored.
      bRestoring_ = true;
      QTimer::singleShot(kRestorePollMs, this, [this] { PollRestored(kRestorePolls); });
    }
  } else {
    show();
  }
  raise();
}

void VantrelWindow::vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) {
  QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
  QRect r = pScreen ? pScreen->geometry() : QRect(0, 0, 1024, 768);
  *pnWidth = r.width();
  *pnHeight = r.height();
}

std::vector<VantrelMonitor> VantrelWindow::vGetMonitors() {
  std::vector<VantrelMonitor> vMonitors;
  for (QScreen* pScreen : QGuiApplication::screens()) {
    const QRect m = pScreen->geometry();
    const QRect w = pScreen->availableGeometry();
    vMonitors.push_back(
        {{m.x(), m.y(), m.width(), m.height()}, {w.x(), w.y(), w.width(), w.height()}});
  }
  if (vMonitors.empty()) vMonitors.push_back({{0, 0, 1024, 768}, {0, 0, 1024, 768}});
  return vMonitors;
}

void VantrelWindow::vSetLinkCursor(bool bLink) {
  if (!bLink) {
    unsetCursor();
    return;
  }
  QPoint ptHot;
  QImage image = LoadCursorResource(kLinkCursorId, &ptHot);
  if (image.isNull())
    setCursor(Qt::PointingHandCursor);
  else
    setCursor(QCursor(QPixmap::fromImage(image), ptHot.x(), ptHot.y()));
}

}  // namespace corvane::vantrel

// CVantrelDlg: placement, the stored geometry, hiding and showing with the
// collapse animation, and the window side of the properties dialog; plus
// the placement arithmetic of placement.h.
//
// Map:
//   placement arithmetic   BottomReserve, PlacementRect, CollapseRect,
//                          MonitorOf, FitInside, AnimationArea, FitToMonitors
//   placement              ComputePlacement, PlaceAt, CaptureShownRect
//   settings               LoadSettings, SaveSettings
//   hide and show          HideToolbar, ShowToolbar, StartAnimation,
//                          OnAnimationTimer, FinishAnimation
//   properties             RunPropertiesDialog
//
// States of the toolbar (bVisible, bAnimating):
//   Shown (1, 0)  --HideToolbar-->  Collapsing (0, 1)  --last tick-->  Hidden (0, 0)
//   Hidden (0, 0) --ShowToolbar-->  Expanding (1, 1)   --last tick-->  Shown (1, 0)
// A hide or show during an animation restarts it from the new start
// rectangle in the new direction. Without animation (bAnimate 0) the
// window goes straight between Shown and Hidden.
//
// Invariants: shownRect and hiddenRect are defined from the first
// placement on; an animation ends after at most kMaxAnimationTicks ticks,
// exactly on its target; every frame of an animation before a shown
// target lies inside the work area of the shown place's monitor; the window
// is never sized below 1 x 1.
#include <algorithm>
#include <cassert>
#include <climits>

#include "app/placement.h"
#include "app/vantreldlg.h"

namespace corvane::vantrel {

namespace {

int64_t Area(const VantrelRect& a, const VantrelRect& b) {
  const int64_t x0 = std::max<int64_t>(a.x, b.x);
  const int64_t y0 = std::max<int64_t>(a.y, b.y);
  const int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

// The distance on one axis between the span [a0, a1) and the span [b0, b1).
int64_t Gap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
  if (a1 <= b0) return b0 - a1;
  if (b1 <= a0) return a0 - b1;
  return 0;
}

bool Contains(const VantrelRect& outer, const VantrelRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         int64_t{inner.x} + inner.width <= int64_t{outer.x} + outer.width &&
         int64_t{inner.y} + inner.height <= int64_t{outer.y} + outer.height;
}

// At least one pixel wide and high: X refuses empty windows.
VantrelRect AtLeastOnePixel(VantrelRect r) {
  r.width = std::max(1, r.width);
  r.height = std::max(1, r.height);
  return r;
}

// Whether a value moving by nStep has reached its target; a value that
// does not move never counts as arrived (its pair is decided by the other
// value).
bool Reached(int32_t nValue, int32_t nTarget, int16_t nStep) {
  if (nStep > 0) return nValue >= nTarget;
  if (nStep < 0) return nValue <= nTarget;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Placement arithmetic.

int32_t BottomReserve(const VantrelMonitor& monitor) {
  const VantrelRect& m = monitor.rectMonitor;
  const VantrelRect& w = monitor.rectWork;
  if (w.width <= 0 || w.height <= 0 || !Contains(m, w)) return kPanelReserve;
  const int32_t nFree = (m.y + m.height) - (w.y + w.height);
  return std::max(kPanelReserve, nFree);
}

VantrelRect PlacementRect(int32_t nPos, const VantrelMonitor& monitor, int32_t nWidth,
                          int32_t nHeight) {
  if (nPos < 1 || nPos > 9) nPos = 3;
  const int32_t nScreenW = monitor.rectMonitor.width;
  const int32_t nScreenH = monitor.rectMonitor.height;
  const int32_t nReserve = BottomReserve(monitor);
  const int32_t nUsable = nScreenH - nReserve;
  int32_t x = 0;
  switch ((nPos - 1) % 3) {
    case 0:  // left column: 1, 4, 7
      x = 0;
      break;
    case 1:  // middle column: 2, 5, 8
      x = nScreenW / 2 - nWidth / 2;
      break;
    default:  // right column: 3, 6, 9
      x = nScreenW - nWidth;
      break;
  }
  int32_t y = 0;
  switch ((nPos - 1) / 3) {
    case 0:  // bottom row: 1, 2, 3
      y = nScreenH - nHeight - nReserve;
      break;
    case 1:  // middle row: 4, 5, 6
      y = nUsable / 2 - nHeight / 2;
      break;
    default:  // top row: 7, 8, 9
      y = 0;
      break;
  }
  return {monitor.rectMonitor.x + x, monitor.rectMonitor.y + y, nWidth, nHeight};
}

VantrelRect CollapseRect(const VantrelMonitor& monitor) {
  const VantrelRect& m = monitor.rectMonitor;
  return {m.x + m.width - kCollapseOffsetX, m.y + m.height - kCollapseOffsetY, 0, 0};
}

VantrelMonitor MonitorOf(const std::vector<VantrelMonitor>& vMonitors, const VantrelRect& rect) {
  if (vMonitors.empty()) return {{0, 0, 1024, 768}, {0, 0, 1024, 768}};
  const VantrelRect r = AtLeastOnePixel(rect);
  size_t nBest = 0;
  int64_t nBestArea = -1;
  for (size_t i = 0; i < vMonitors.size(); ++i) {
    int64_t nArea = Area(vMonitors[i].rectMonitor, r);
    if (nArea > nBestArea) {
      nBestArea = nArea;
      nBest = i;
    }
  }
  if (nBestArea > 0) return vMonitors[nBest];
  int64_t nBestDist = INT64_MAX;
  for (size_t i = 0; i < vMonitors.size(); ++i) {
    const VantrelRect& m = vMonitors[i].rectMonitor;
    int64_t dx = Gap(r.x, int64_t{r.x} + r.width, m.x, int64_t{m.x} + m.width);
    int64_t dy = Gap(r.y, int64_t{r.y} + r.height, m.y, int64_t{m.y} + m.height);
    int64_t nDist = dx * dx + dy * dy;
    if (nDist < nBestDist) {
      nBestDist = nDist;
      nBest = i;
    }
  }
  return vMonitors[nBest];
}

VantrelRect FitInside(const VantrelRect& rect, const VantrelRect& area) {
  if (area.width <= 0 || area.height <= 0) return rect;
  VantrelRect r = rect;
  r.width = std::clamp(r.width, 0, area.width);
  r.height = std::clamp(r.height, 0, area.height);
  r.x = std::clamp(r.x, area.x, area.x + area.width - r.width);
  r.y = std::clamp(r.y, area.y, area.y + area.height - r.height);
  return r;
}

VantrelRect AnimationArea(const VantrelMonitor& monitor) {
  const VantrelRect& w = monitor.rectWork;
  return w.width > 0 && w.height > 0 ? w : monitor.rectMonitor;
}

VantrelRect FitToMonitors(const std::vector<VantrelMonitor>& vMonitors, const VantrelRect& rect) {
  for (const VantrelMonitor& m : vMonitors)
    if (Contains(m.rectMonitor, rect)) return rect;
  return FitInside(rect, AnimationArea(MonitorOf(vMonitors, rect)));
}

// ---------------------------------------------------------------------------
// Placement.

VantrelMonitor CVantrelDlg::WindowMonitor() {
  return MonitorOf(pView_->vGetMonitors(), pView_->vGetWindowRect());
}

VantrelRect CVantrelDlg::ComputePlacement(int32_t nPos) {
  if (!bDefaultSizeKnown_) {
    // The window still has its template size here (it is read before the
    // first placement): its width and height, not its edges.
    VantrelRect r = pView_->vGetWindowRect();
    nDefaultWidth_ = r.width;
    nDefaultHeight_ = r.height;
    bDefaultSizeKnown_ = true;
  }
  return PlacementRect(nPos, WindowMonitor(), nDefaultWidth_, nDefaultHeight_);
}

void CVantrelDlg::PlaceAt(int32_t nPos) {
  const VantrelRect r = ComputePlacement(nPos);
  shownRect = r;
  // Defined from the first placement on, so that a first show from hidden
  // grows out of the real collapse point.
  hiddenRect = CollapseRect(MonitorOf(pView_->vGetMonitors(), r));
  pView_->vSetWindowPos(r);
}

void CVantrelDlg::RaiseToMinimumSize(int32_t* pnWidth, int32_t* pnHeight) const {
  // A window whose template is smaller than the minimum (a small UI font)
  // keeps its own size: raised to the minimum it would grow a blank strip.
  const int32_t nMinWidth =
      bDefaultSizeKnown_ ? std::min(kMinShownWidth, nDefaultWidth_) : kMinShownWidth;
  const int32_t nMinHeight =
      bDefaultSizeKnown_ ? std::min(kMinShownHeight, nDefaultHeight_) : kMinShownHeight;
  *pnWidth = std::max(*pnWidth, nMinWidth);
  *pnHeight = std::max(*pnHeight, nMinHeight);
}

void CVantrelDlg::CaptureShownRect() {
  // A half-grown or half-shrunk window is not where the toolbar belongs.
  if (bVisible != 1 || bAnimating != 0) return;
  VantrelRect r = pView_->vGetWindowRect();
  RaiseToMinimumSize(&r.width, &r.height);
  shownRect = r;
  hiddenRect = CollapseRect(MonitorOf(pView_->vGetMonitors(), r));
}

// ---------------------------------------------------------------------------
// Settings.

void CVantrelDlg::LoadSettings() {
  // All the values from one snapshot of the store (nothing is written here).
  pStores_->vReadTogether([this] {
    if (!bDefaultSizeKnown_) ComputePlacement(3);  // takes the template size
    StopAnimation();
    nAutoHide = pStores_->vReadTaskbarValue("AutoHide");
    nPosition = pStores_->vReadTaskbarValue("Position");
    bExpertMode = pStores_->vReadTaskbarValue("ExpertMode");
    bVisible = pStores_->vReadTaskbarValue("Visible");
    // A start by the user always shows the toolbar.
    if (bAutoStart == 0 && bVisible == 0) {
      PlaceAt(3);
      bVisible = 1;
    }
    if (nPosition == 0) nPosition = 3;
    if (pStores_->vReadTaskbarValue("ExactPosition") != 0) {
      const int32_t nLeft = pStores_->vReadTaskbarValue("left");
      const int32_t nWidth = pStores_->vReadTaskbarValue("right");
      const int32_t nTop = pStores_->vReadTaskbarValue("top");
      const int32_t nHeight = pStores_->vReadTaskbarValue("bottom");
      const int32_t nCurLeft = pStores_->vReadTaskbarValue("curleft");
      const int32_t nCurWidth = pStores_->vReadTaskbarValue("curright");
      const int32_t nCurTop = pStores_->vReadTaskbarValue("curtop");
      const int32_t nCurHeight = pStores_->vReadTaskbarValue("curbottom");
      // A stored place on a monitor that is gone, or a collapse point saved
      // with the minimum size, is brought inside the nearest work area.
      const std::vector<VantrelMonitor> vMonitors = pView_->vGetMonitors();
      shownRect = FitToMonitors(vMonitors, {nLeft, nTop, nWidth, nHeight});
      const VantrelRect rectCurrent =
          FitToMonitors(vMonitors, {nCurLeft, nCurTop, nCurWidth, nCurHeight});
      pView_->vSetWindowPos(AtLeastOnePixel(rectCurrent));
      if (bVisible == 1)
        CaptureShownRect();
      else
        hiddenRect = rectCurrent;
    } else {
      PlaceAt(nPosition);
    }
    pView_->vShowWindow(bVisible == 1);
    bAnimate = pStores_->vReadTaskbarValue("AnimateWindows");
  });
}

void CVantrelDlg::SaveSettings() {
  pStores_->vWriteTaskbarValue("AutoHide", nAutoHide);
  pStores_->vWriteTaskbarValue("Visible", bVisible);
  bAnimate = 1;
  pStores_->vWriteTaskbarValue("AnimateWindows", 1);
  if (bExpertMode == 1) pStores_->vWriteTaskbarValue("ExpertMode", 1);
  const VantrelRect r = pView_->vGetWindowRect();
  int32_t nCurWidth = r.width;
  int32_t nCurHeight = r.height;
  RaiseToMinimumSize(&nCurWidth, &nCurHeight);
  RaiseToMinimumSize(&shownRect.width, &shownRect.height);
  // Every value passes through a signed 16-bit number (and wraps there).
  auto Write = [this](const char* szName, int32_t nValue) {
    pStores_->vWriteTaskbarValue(szName, static_cast<int16_t>(nValue));
  };
  Write("left", shownRect.x);
  Write("right", shownRect.width);
  Write("top", shownRect.y);
  Write("bottom", shownRect.height);
  Write("curleft", r.x);
  Write("curright", nCurWidth);
  Write("curbottom", nCurHeight);
  Write("curtop", r.y);
  Write("ExactPosition", 1);
}

// ---------------------------------------------------------------------------
// Hiding, showing, animation.

void CVantrelDlg::HideToolbar() {
  if (bVisible == 0 && bAnimating == 0) {
    // Hidden already: no second collapse out of the shown place.
    pView_->vShowWindow(false);
    return;
  }
  CaptureShownRect();  // only while shown and not animating
  bVisible = 0;
  if (bAnimate == 0) {
    StopAnimation();
    pView_->vShowWindow(false);
    return;
  }
  StartAnimation(
      0, (hiddenRect.x - shownRect.x) / kAnimationDivisor, -(shownRect.width / kAnimationDivisor),
      (hiddenRect.y - shownRect.y) / kAnimationDivisor, -(shownRect.height / kAnimationDivisor));
}

void CVantrelDlg::ShowToolbar() {
  if (bVisible == 1 && bAnimating == 0) {
    // Shown already: it does not jump to the collapse point to grow again.
    pView_->vShowWindow(true);
    return;
  }
  bVisible = 1;
  if (bAnimate == 0) {
    StopAnimation();
    pView_->vMoveWindow(AtLeastOnePixel(shownRect));
    pView_->vShowWindow(true);
    return;
  }
  StartAnimation(
      1, (shownRect.x - hiddenRect.x) / kAnimationDivisor, shownRect.width / kAnimationDivisor,
      (shownRect.y - hiddenRect.y) / kAnimationDivisor, shownRect.height / kAnimationDivisor);
}

void CVantrelDlg::StartAnimation(int16_t bVisibleTo, int32_t dx, int32_t dw, int32_t dy,
                                 int32_t dh) {
  stepY = static_cast<int16_t>(dy);
  stepH = static_cast<int16_t>(dh);
  stepX = static_cast<int16_t>(dx);
  stepW = static_cast<int16_t>(dw);
  bVisible = bVisibleTo;
  animStartRect = bVisible == 1 ? hiddenRect : shownRect;
  bAnimating = 1;
  animRect = animStartRect;
  // Every frame stays inside the work area of the shown place's monitor.
  rectAnimArea_ = AnimationArea(MonitorOf(pView_->vGetMonitors(), shownRect));
  nAnimTicks_ = 0;
  // A pair without any step (a gap under 15 pixels) has nothing to do.
  bVertDone_ = stepY == 0 && stepH == 0;
  bHorzDone_ = stepX == 0 && stepW == 0;
  pView_->vSetTimer(kAnimationTimerId, kAnimationPeriodMs);
}

void CVantrelDlg::StopAnimation() {
  if (bAnimating == 0) return;
  pView_->vKillTimer(kAnimationTimerId);
  bAnimating = 0;
}

void CVantrelDlg::OnAnimationTimer(uint32_t nId) {
  if (nId != kAnimationTimerId) return;
  if (bAnimating == 0) {
    // A tick queued before the animation ended.
    pView_->vKillTimer(kAnimationTimerId);
    return;
  }
  // Moved before it is shown, so a hidden window never flashes at its old
  // place.
  pView_->vAnimateWindow(FitInside(AtLeastOnePixel(animRect), rectAnimArea_));
  pView_->vShowWindow(true);

  animRect.y += stepY;
  animRect.height += stepH;
  animRect.width += stepW;
  animRect.x += stepX;

  const VantrelRect& target = bVisible == 1 ? shownRect : hiddenRect;
  if (!bVertDone_ &&
      (Reached(animRect.y, target.y, stepY) || Reached(animRect.height, target.height, stepH))) {
    bVertDone_ = true;
    stepY = 0;
    stepH = 0;
  }
  if (!bHorzDone_ &&
      (Reached(animRect.x, target.x, stepX) || Reached(animRect.width, target.width, stepW))) {
    bHorzDone_ = true;
    stepX = 0;
    stepW = 0;
  }
  ++nAnimTicks_;
  if ((bVertDone_ && bHorzDone_) || nAnimTicks_ >= kMaxAnimationTicks) FinishAnimation();
}

void CVantrelDlg::FinishAnimation() {
  pView_->vKillTimer(kAnimationTimerId);
  bAnimating = 0;
  stepX = stepY = stepW = stepH = 0;
  bVertDone_ = bHorzDone_ = true;
  if (bVisible == 1) {
    animRect = shownRect;
    pView_->vMoveWindow(AtLeastOnePixel(shownRect));
  } else {
    animRect = hiddenRect;
    pView_->vMoveWindow(FitInside(AtLeastOnePixel(hiddenRect), rectAnimArea_));
    pView_->vShowWindow(false);
  }
  assert(bAnimating == 0);
}

// ---------------------------------------------------------------------------
// Properties dialog (command 1009).

void CVantrelDlg::RunPropertiesDialog() {
  VantrelPropertiesFields fields;
  fields.nPosition = nPosition;
  fields.bAnimate = bAnimate;
  fields.nAutoHide = nAutoHide;
  fields.bListView = static_cast<int16_t>(1 - bIconView);
  const int16_t bShowDesktopRecent =
      pStores_->vReadTaskbarValueOr(kShowDesktopRecentValue, 1) != 0 ? 1 : 0;
  fields.bShowDesktopRecent = bShowDesktopRecent;
  if (RunModal([&] { return pView_->vRunPropertiesDialog(&fields); }) != IDOK) return;
  if ((fields.bShowDesktopRecent != 0 ? 1 : 0) != bShowDesktopRecent) {
    pStores_->vWriteTaskbarValue(kShowDesktopRecentValue, fields.bShowDesktopRecent != 0 ? 1 : 0);
    RefreshList();
  }
  nPosition = fields.nPosition;
  nAutoHide = fields.nAutoHide;
  // An auto-hiding toolbar is not centred: bottom centre instead.
  if (nPosition == 5 && nAutoHide == 1) nPosition = 2;
  bAnimate = fields.bAnimate;
  bIconView = static_cast<int16_t>(1 - fields.bListView);
  // The chosen place takes effect now and is remembered: the window moves
  // there (shown), and the load below reads this geometry back.
  if (nPosition >= 1 && nPosition <= 9) {
    StopAnimation();
    bVisible = 1;
    PlaceAt(nPosition);
    pStores_->vWriteTaskbarValue("Position", nPosition);
  }
  SaveSettings();
  LoadSettings();
}

}  // namespace corvane::vantrel

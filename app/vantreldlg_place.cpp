// CVantrelDlg: placement, hiding and showing.
//
// This is the plain placement: the toolbar sits at its position code (3,
// the bottom right corner, when none is stored) and hides and shows at
// once. The stored exact geometry and the collapse animation are not
// handled here yet; LoadSettings and SaveSettings are the only entry points
// the rest of the window uses.
#include "app/vantreldlg.h"

namespace {
// The bottom strip kept free for a panel.
constexpr int32_t kPanelReserve = 30;
// The smallest shown size.
constexpr int32_t kMinShownWidth = 402;
constexpr int32_t kMinShownHeight = 130;
}  // namespace

VantrelRect CVantrelDlg::ComputePlacement(int32_t nPos) {
  if (nPos < 1 || nPos > 9) nPos = 3;
  if (!bDefaultSizeKnown_) {
    VantrelRect r = pView_->vGetWindowRect();
    nDefaultWidth_ = r.width;
    nDefaultHeight_ = r.height;
    bDefaultSizeKnown_ = true;
  }
  int32_t nScreenW = 0, nScreenH = 0;
  pView_->vGetScreenSize(&nScreenW, &nScreenH);
  const int32_t w = nDefaultWidth_, h = nDefaultHeight_;
  const int32_t nUsable = nScreenH - kPanelReserve;
  int32_t x = 0, y = 0;
  switch ((nPos - 1) % 3) {
    case 0:
      x = 0;
      break;
    case 1:
      x = nScreenW / 2 - w / 2;
      break;
    default:
      x = nScreenW - w;
      break;
  }
  switch ((nPos - 1) / 3) {
    case 0:
      y = nScreenH - h - kPanelReserve;
      break;
    case 1:
      y = nUsable / 2 - h / 2;
      break;
    default:
      y = 0;
      break;
  }
  return {x, y, w, h};
}

void CVantrelDlg::PlaceAt(int32_t nPos) {
  shownRect = ComputePlacement(nPos);
  pView_->vSetWindowPos(shownRect);
}

void CVantrelDlg::CaptureShownRect() {
  if (bVisible != 1) return;
  shownRect = pView_->vGetWindowRect();
  if (shownRect.width < kMinShownWidth) shownRect.width = kMinShownWidth;
  if (shownRect.height < kMinShownHeight) shownRect.height = kMinShownHeight;
  int32_t nScreenW = 0, nScreenH = 0;
  pView_->vGetScreenSize(&nScreenW, &nScreenH);
  hiddenRect = {nScreenW - 75, nScreenH - 40, 0, 0};
}

void CVantrelDlg::LoadSettings() {
  nAutoHide = pStores_->vReadTaskbarValue("AutoHide");
  nPosition = pStores_->vReadTaskbarValue("Position");
  bExpertMode = pStores_->vReadTaskbarValue("ExpertMode");
  bVisible = pStores_->vReadTaskbarValue("Visible");
  // A start by the user always shows the toolbar.
  if (bAutoStart == 0 && bVisible == 0) bVisible = 1;
  if (nPosition == 0) nPosition = 3;
  PlaceAt(nPosition);
  pView_->vShowWindow(bVisible == 1);
  bAnimate = pStores_->vReadTaskbarValue("AnimateWindows");
}

void CVantrelDlg::SaveSettings() {
  pStores_->vWriteTaskbarValue("AutoHide", nAutoHide);
  pStores_->vWriteTaskbarValue("Visible", bVisible);
  bAnimate = 1;
  pStores_->vWriteTaskbarValue("AnimateWindows", 1);
  if (bExpertMode == 1) pStores_->vWriteTaskbarValue("ExpertMode", 1);
}

void CVantrelDlg::HideToolbar() {
  if (bVisible == 1) CaptureShownRect();
  bVisible = 0;
  bAnimating = 0;
  pView_->vKillTimer(kAnimationTimerId);
  pView_->vShowWindow(false);
}

void CVantrelDlg::ShowToolbar() {
  bVisible = 1;
  bAnimating = 0;
  pView_->vKillTimer(kAnimationTimerId);
  pView_->vShowWindow(true);
}

void CVantrelDlg::OnAnimationTimer(uint32_t nId) {
  if (nId != kAnimationTimerId) return;
  // No animation runs in the plain placement; a stray timer just stops.
  pView_->vKillTimer(kAnimationTimerId);
  bAnimating = 0;
}

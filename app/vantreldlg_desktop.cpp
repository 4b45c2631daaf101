// CVantrelDlg: the desktop organiser. Unclutter takes the visible top-level
// windows, saves where each one was and tiles them (one large area at the
// left, a column of the others at its right edge); rotate cycles which
// window has the large area; restore puts every saved window back.
//
// Tiling lays out what the user sees: the windows' frames tile the screen
// less its bottom reserve, inside the work area, without overlapping, and
// each client area is placed inside its frame. Restoring puts the client
// areas back exactly where they were.
//
// Window handles live in the lists as element pointers (a handle is never
// 0). The placements in savedPlacements are CPValue objects named with the
// window's title, the rectangle's edges (and whether the window was
// maximised) as attributes; the dictionary holds one reference each,
// dropped by CVantrelDlg::ReleasePlacement whenever a placement is removed.

#include <algorithm>
#include <cassert>
#include <string>

#include <palladin/baseobj/cpval.h>

#include "app/vantreldlg.h"

namespace corvane::vantrel {

using palladin::CPValue;

using corvane::platform::DesktopRect;
using corvane::platform::DesktopWindow;
using corvane::platform::kExToolWindow;

namespace {

constexpr int32_t kBottomReserve = 30;  // pixels kept free at the bottom
constexpr int32_t kNarrowColumn = 40;   // width of the narrow side column
constexpr int32_t kWideDivisor = 5;     // the wide column is SW / 5
constexpr size_t kTitleMax = 255;       // bytes of a title read
constexpr char kMinimisedTitle[] = "microsoft visual";

void* AsElement(DesktopWindow w) {
  return reinterpret_cast<void*>(w);
}
DesktopWindow AsWindow(void* pv) {
  return reinterpret_cast<DesktopWindow>(pv);
}

std::string AsciiLower(std::string str) {
  for (char& c : str) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return str;
}

// Screen coordinates of the saved edges are signed 16-bit.
int16_t Edge(int32_t n) {
  if (n > INT16_MAX) return INT16_MAX;
  if (n < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(n);
}

// Gives pvalPlacement the attribute szName: a new TY_SHORT value n.
void SetNumber(CPValue* pvalPlacement, const char* szName, int16_t n) {
  auto* pvalNumber = new CPValue;
  pvalNumber->AddRef();  // ours until the placement holds it
  pvalNumber->SetValue(n);
  pvalPlacement->SetAttribute(szName, pvalNumber);  // the placement's reference
  pvalNumber->Release();
}

// A new placement holding one reference (for the dictionary).
CPValue* NewPlacement(const std::string& strTitle, const DesktopRect& rect, bool bMaximized) {
  auto* pvalPlacement = new CPValue;
  pvalPlacement->AddRef();
  pvalPlacement->_set_szName(strTitle.c_str());
  SetNumber(pvalPlacement, kPlacementLeft, Edge(rect.left));
  SetNumber(pvalPlacement, kPlacementRight, Edge(rect.right));
  SetNumber(pvalPlacement, kPlacementTop, Edge(rect.top));
  SetNumber(pvalPlacement, kPlacementBottom, Edge(rect.bottom));
  SetNumber(pvalPlacement, kPlacementMaximized, bMaximized ? 1 : 0);
  return pvalPlacement;
}

struct RestoreWalk {
  corvane::platform::IDesktopWindows* pDesktop;  // not owned
};

void RestoreOne(void* pvValue, void* pvData, void* pvKey) {
  auto* pWalk = static_cast<RestoreWalk*>(pvData);
  auto* pvalPlacement = static_cast<CPValue*>(pvValue);
  DesktopWindow w = AsWindow(pvKey);
  if (pvalPlacement == nullptr || !pWalk->pDesktop->vIsWindow(w)) return;
  CPValue* pvalLeft = pvalPlacement->GetAttribute(kPlacementLeft);
  CPValue* pvalRight = pvalPlacement->GetAttribute(kPlacementRight);
  CPValue* pvalTop = pvalPlacement->GetAttribute(kPlacementTop);
  CPValue* pvalBottom = pvalPlacement->GetAttribute(kPlacementBottom);
  // A placement without one of its edges is not a rectangle: skipped.
  if (pvalLeft == nullptr || pvalRight == nullptr || pvalTop == nullptr || pvalBottom == nullptr) {
    return;
  }
  int32_t nLeft = pvalLeft->GetAsShort();
  int32_t nTop = pvalTop->GetAsShort();
  pWalk->pDesktop->vMoveWindow(w, nLeft, nTop, pvalRight->GetAsShort() - nLeft,
                               pvalBottom->GetAsShort() - nTop);
  CPValue* pvalMaximized = pvalPlacement->GetAttribute(kPlacementMaximized);
  if (pvalMaximized != nullptr && pvalMaximized->GetAsShort() != 0) {
    pWalk->pDesktop->vMaximize(w);
  }
}

}  // namespace

void CVantrelDlg::ReleasePlacement(void* pvPlacement, void* /*pvData*/) {
  if (pvPlacement != nullptr) static_cast<CPValue*>(pvPlacement)->Release();
}

void CVantrelDlg::UnclutterDesktop(bool bWide) {
  ArrangeWindows(true, !bWide);
}

void CVantrelDlg::RestoreWindows() {
  RestoreClutter();
}

int32_t CVantrelDlg::CollectWindows() {
  windowList.DetachAll();
  arrangedList.DetachAll();
  savedPlacements.DestroyAll(ReleasePlacement);
  if (pDesktop_ == nullptr) return 0;

  for (DesktopWindow w : pDesktop_->vEnumWindows()) {
    if (w != 0) windowList.Add(AsElement(w));
  }

  int32_t nCount = 0;
  for (unsigned long i = 0; i < windowList.Length(); ++i) {
    DesktopWindow w = AsWindow(windowList.RetrieveIDX(i));
    if (arrangedList.Exists(AsElement(w))) {
      ++nCount;
      continue;
    }
    if (!pDesktop_->vIsVisible(w)) continue;
    if (pDesktop_->vGetParent(w) != 0) continue;
    DesktopWindow wOwner = pDesktop_->vGetOwner(w);
    if (wOwner != 0) {
      w = wOwner;
      // The owner of several windows is taken once: test again after the
      // substitution, or its second placement would replace (and leak) the
      // first and the window would be tiled twice.
      if (arrangedList.Exists(AsElement(w))) {
        ++nCount;
        continue;
      }
    }
    if (pDesktop_->vGetExStyle(w) == kExToolWindow) continue;
    std::string strTitle = pDesktop_->vGetTitle(w, kTitleMax);
    if (strTitle.empty()) continue;
    if (AsciiLower(strTitle).find(kMinimisedTitle) != std::string::npos) {
      pDesktop_->vMinimize(w);
      continue;
    }
    bool bMaximized = pDesktop_->vIsMaximized(w);
    if (bMaximized) pDesktop_->vRestore(w);
    DesktopRect rect;
    if (!pDesktop_->vGetRect(w, &rect)) continue;
    if (rect.left < 0 || rect.left == rect.right) continue;

    ++nCount;
    savedPlacements.AddKeyNum(static_cast<unsigned long>(w),
                              NewPlacement(strTitle, rect, bMaximized));
    arrangedList.Add(AsElement(w));
  }
  // Every arranged window has exactly one placement.
  assert(savedPlacements.Length() == arrangedList.Length());
  return nCount;
}

DesktopRect CVantrelDlg::TilingArea() {
  int32_t nScreenW = 0;
  int32_t nScreenH = 0;
  pDesktop_->vGetScreenSize(&nScreenW, &nScreenH);
  const DesktopRect rectScreen{0, 0, nScreenW, nScreenH - kBottomReserve};
  const DesktopRect work = pDesktop_->vGetWorkArea();
  const DesktopRect rect{std::max(rectScreen.left, work.left), std::max(rectScreen.top, work.top),
                         std::min(rectScreen.right, work.right),
                         std::min(rectScreen.bottom, work.bottom)};
  // A work area off the screen (a confused window manager) is not believed.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return rectScreen;
  return rect;
}

void CVantrelDlg::PlaceFrame(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  const corvane::platform::DesktopFrame f = pDesktop_->vGetFrame(w);
  pDesktop_->vSetWindowPos(w, x + f.left, y + f.top, std::max(1, cx - f.left - f.right),
                           std::max(1, cy - f.top - f.bottom));
}

bool CVantrelDlg::ArrangeWindows(bool bCollect, bool bNarrow) {
  if (pDesktop_ == nullptr) return false;
  if (bCollect && CollectWindows() == 0) return false;
  const DesktopRect area = TilingArea();
  const int32_t nWidth = area.right - area.left;
  const int32_t nHeight = area.bottom - area.top;
  int32_t nSide = bNarrow ? kNarrowColumn : nWidth / kWideDivisor;
  int32_t nMain = nWidth - nSide;

  // An empty list (nothing was ever collected) has no window to tile.
  if (arrangedList.Length() == 0) return false;
  int32_t k = static_cast<int32_t>(arrangedList.Length()) - 1;
  if (k == 0) return false;
  int32_t nSideH = nHeight / k;

  // The rectangles are the windows as the user sees them, frames included.
  for (unsigned long i = 0; i < arrangedList.Length(); ++i) {
    DesktopWindow w = AsWindow(arrangedList.RetrieveIDX(i));
    if (i == 0) {
      PlaceFrame(w, area.left, area.top, nMain, nHeight);
    } else {
      PlaceFrame(w, area.left + nMain, area.top + nSideH * static_cast<int32_t>(i - 1), nSide,
                 nSideH);
    }
  }
  return true;
}

void CVantrelDlg::RotateWindows(int32_t nBy) {
  if (arrangedList.Length() == 0) return;
  while (nBy != 0) {
    if (nBy > 0) {
      void* pv = arrangedList.RetrieveIDX(0);
      arrangedList.Detach(pv);
      arrangedList.Add(pv);
      --nBy;
    } else {
      void* pv = arrangedList.RetrieveIDX(arrangedList.Length() - 1);
      arrangedList.Detach(pv);
      arrangedList.GotoTop();
      arrangedList.Insert(pv);
      ++nBy;
    }
  }
  ArrangeWindows(false, false);
}

void CVantrelDlg::RestoreClutter() {
  if (pDesktop_ == nullptr || savedPlacements.Length() == 0) return;
  RestoreWalk walk{pDesktop_};
  savedPlacements.ForEach(static_cast<palladin::PFNITERATEKEY>(RestoreOne), &walk);
}

}  // namespace corvane::vantrel

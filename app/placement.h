// The toolbar's placement arithmetic as plain functions: the nine position
// codes on a monitor, the collapse point, which monitor holds a window, and
// keeping a stored geometry on screen. CVantrelDlg (vantreldlg_place.cpp)
// uses them with the monitors its view reports.
//
// Rectangles are window outer rectangles (frame included): x, y, width,
// height in screen pixels. A monitor's positions are relative to its own
// origin, so a second monitor at an offset gets the same layout there.
//
// Threading. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "app/view_interface.h"

namespace corvane::vantrel {

// The bottom strip every placement keeps free for a panel, at least.
inline constexpr int32_t kPanelReserve = 30;
// The smallest shown size of the toolbar, as far as its default size allows
// (CVantrelDlg::RaiseToMinimumSize).
inline constexpr int32_t kMinShownWidth = 402;
inline constexpr int32_t kMinShownHeight = 130;
// The collapse point's distance from the monitor's bottom right corner.
inline constexpr int32_t kCollapseOffsetX = 75;
inline constexpr int32_t kCollapseOffsetY = 40;
// Every animation step is a fifteenth of the distance.
inline constexpr int32_t kAnimationDivisor = 15;
// The animation timer's period.
inline constexpr uint32_t kAnimationPeriodMs = 5;
// An animation snaps to its target after at most this many timer ticks.
inline constexpr int32_t kMaxAnimationTicks = 16;

// The bottom reserve of a monitor: the larger of kPanelReserve and what its
// work area leaves free at its bottom (a panel must never cover the
// toolbar). A work area that is empty or not inside the monitor counts as
// reserving nothing.
int32_t BottomReserve(const VantrelMonitor& monitor);

// The rectangle of position code nPos (1 to 9, numeric-keypad layout) for a
// window of nWidth x nHeight on the monitor. Halvings truncate towards zero
// term by term (SW/2 - W/2). A code outside 1 to 9 is taken as 3.
VantrelRect PlacementRect(int32_t nPos, const VantrelMonitor& monitor, int32_t nWidth,
                          int32_t nHeight);

// The collapse point of the monitor: (SW - 75, SH - 40) from its origin,
// width and height 0.
VantrelRect CollapseRect(const VantrelMonitor& monitor);

// The monitor that holds a rectangle: the one it overlaps most (a rectangle
// narrower or lower than a pixel counts as one pixel), else the nearest
// one. Without monitors, a 1024 x 768 one at the origin.
VantrelMonitor MonitorOf(const std::vector<VantrelMonitor>& vMonitors, const VantrelRect& rect);

// A rectangle that lies wholly on some monitor comes back unchanged.
// Otherwise it is moved (and, when larger, cut down) to lie inside the work
// area of the monitor that holds it (MonitorOf).
VantrelRect FitToMonitors(const std::vector<VantrelMonitor>& vMonitors, const VantrelRect& rect);

// rect moved (and, when larger, cut down) to lie inside area. An empty area
// leaves it as it is.
VantrelRect FitInside(const VantrelRect& rect, const VantrelRect& area);

// Where animation frames may go on a monitor: its work area, or the whole
// monitor when the work area is empty.
VantrelRect AnimationArea(const VantrelMonitor& monitor);

}  // namespace corvane::vantrel

// The toolbar's resource numbers, its notification-area callback message and
// the fixed places of its window (the logo, the link area, the hide strip):
// the one home of these numbers for the logic, the shell services and the
// view. No Qt here.
#pragma once

#include <cstdint>

namespace corvane::vantrel {

// The toolbar's icon: window, drag and notification-area icon.
inline constexpr uint32_t kToolbarIconId = 138;
// The logo bitmap and the pointing-hand cursor of the link area.
inline constexpr uint32_t kLogoBitmapId = 144;
inline constexpr uint32_t kLinkCursorId = 173;

// The callback message of the notification-area icon (first user message
// 0x0400 + 2).
inline constexpr uint32_t kTrayCallbackMessage = 0x0400 + 2;  // 1026

// The logo's place in the tool window and its transparent colour.
inline constexpr int32_t kLogoLeft = 257;
inline constexpr int32_t kLogoTop = 5;
inline constexpr uint8_t kLogoTransparentRed = 212;
inline constexpr uint8_t kLogoTransparentGreen = 208;
inline constexpr uint8_t kLogoTransparentBlue = 199;

// The link area: mouse positions with x > kLinkAreaMinX and y <
// kLinkAreaMaxY (client pixels) open the solution link.
inline constexpr int32_t kLinkAreaMinX = 250;
inline constexpr int32_t kLinkAreaMaxY = 30;
// A left press with x < kHideStripMaxX (client pixels) hides the toolbar.
inline constexpr int32_t kHideStripMaxX = 37;

}  // namespace corvane::vantrel

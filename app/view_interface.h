// The tool window's screen and its messages.
//
// CVantrelDlg (vantreldlg.h) holds the toolbar's state and logic in plain
// C++; everything it shows goes through IVantrelView, and everything the
// user or another process does reaches it as a message (number, first
// parameter, second parameter) numbered as the window messages of the
// toolbar's original platform, so that tests, the Qt view and other
// processes drive it the same way.
//
// Ownership. The view does not own the dialog and the dialog does not own
// the view; whoever creates both keeps both alive while either is used.
//
// Threading. Every member of IVantrelView is called on the user-interface
// thread, except vPostMessage, which may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/toolbar_ids.h"

namespace corvane::vantrel {

// ---------------------------------------------------------------------------
// Message numbers.

inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUERYDRAGICON = 0x0037;
inline constexpr uint32_t WM_NOTIFY = 0x004E;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_DROPFILES = 0x0233;
inline constexpr uint32_t WM_USER = 0x0400;

// Private messages of the tool window.
inline constexpr uint32_t WM_VANTREL_TRAY = kTrayCallbackMessage;      // WM_USER + 2, 1026
inline constexpr uint32_t WM_VANTREL_AUTOHIDE = WM_USER + 42;          // 1066
inline constexpr uint32_t WM_VANTREL_AUTOSHOW = WM_USER + 43;          // 1067
inline constexpr uint32_t WM_VANTREL_REFRESH = WM_USER + 44;           // 1068
inline constexpr uint32_t WM_VANTREL_ROTATE_BACK = WM_USER + 45;       // 1069
inline constexpr uint32_t WM_VANTREL_ROTATE_FORWARD = WM_USER + 46;    // 1070
inline constexpr uint32_t WM_VANTREL_UNCLUTTER_NARROW = WM_USER + 47;  // 1071
inline constexpr uint32_t WM_VANTREL_UNCLUTTER_WIDE = WM_USER + 48;    // 1072

// Notification codes carried by WM_NOTIFY (signed, as the platform numbers
// them).
inline constexpr int32_t NM_DBLCLK = -3;
inline constexpr int32_t NM_RCLICK = -5;
inline constexpr int32_t TTN_GETDISPINFOA = -520;
inline constexpr int32_t TTN_GETDISPINFOW = -530;
inline constexpr int32_t TCN_SELCHANGE = -551;

// Dialog results and message-box answers.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;

// Message-box styles.
inline constexpr uint32_t MB_OK = 0x0000;
inline constexpr uint32_t MB_YESNOCANCEL = 0x0003;
inline constexpr uint32_t MB_ICONQUESTION = 0x0020;
inline constexpr uint32_t MB_ICONWARNING = 0x0030;

// List view styles: the view kind in the low two bits.
inline constexpr uint32_t LVS_ICON = 0x0000;
inline constexpr uint32_t LVS_REPORT = 0x0001;
inline constexpr uint32_t LVS_TYPEMASK = 0x0003;

// Control ids of the tool window.
inline constexpr uint32_t kIdcList = 1000;
inline constexpr uint32_t kIdcTabs = 1031;
inline constexpr uint32_t kIdcTitle = 1032;

// The animation timer.
inline constexpr uint32_t kAnimationTimerId = 1;

// The low and high signed 16-bit halves of a message's position parameter.
inline int16_t LoWordSigned(intptr_t l) {
  return static_cast<int16_t>(l & 0xFFFF);
}
inline int16_t HiWordSigned(intptr_t l) {
  return static_cast<int16_t>((l >> 16) & 0xFFFF);
}
inline intptr_t MakePointParam(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

// ---------------------------------------------------------------------------
// Message parameters that point to records (second parameter of WM_NOTIFY,
// first parameter of WM_DROPFILES). The records belong to the sender and
// live until the message returns.

struct VantrelNotifyHeader {
  uintptr_t hwndFrom = 0;
  uintptr_t idFrom = 0;  // the control id (kIdcList, kIdcTabs)
  int32_t code = 0;
};

// Tooltip text requests. On a handled request lpszText points to text the
// window keeps alive until the next request; it is null when unhandled.
struct VantrelToolTipTextA {
  VantrelNotifyHeader hdr;
  const char* lpszText = nullptr;  // UTF-8
};
struct VantrelToolTipTextW {
  VantrelNotifyHeader hdr;
  const char16_t* lpszText = nullptr;  // UTF-16
};

// The files of one drop, as local paths in UTF-8.
struct VantrelDropFiles {
  std::vector<std::string> vPaths;
};

// ---------------------------------------------------------------------------
// Shapes the view shows.

// A window rectangle: x, y, width, height in screen pixels.
struct VantrelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const VantrelRect&) const = default;
};

// One monitor of the desktop: its whole area and its work area (the part
// that no panel or dock reserves), both in screen pixels.
struct VantrelMonitor {
  VantrelRect rectMonitor;
  VantrelRect rectWork;
  bool operator==(const VantrelMonitor&) const = default;
};

// The toolbar properties dialog's fields: the position code (in: the
// window's; out: the chosen one, 0 when none is chosen), three flags the
// dialog carries through unchanged, and whether the desktop's recent
// documents are shown (in and out).
struct VantrelPropertiesFields {
  int16_t nPosition = 3;
  int16_t bAnimate = 0;
  int16_t nAutoHide = 0;
  int16_t bListView = 0;
  int16_t bShowDesktopRecent = 1;
};

// One row of the list view: the title (column 0), the application part
// (column 1 "Application" in report view) and the icon of the system image
// list (an index of the icon service CUseShGetFileInfo).
struct VantrelRow {
  std::string strTitle;
  std::string strApplication;
  int32_t nIcon = 0;
  bool bMissing = false;  // its program or document is not there: shown greyed
  bool operator==(const VantrelRow&) const = default;
};

// One popup menu item: a command id and its text; nCommand 0 is a separator.
struct VantrelMenuItem {
  uint32_t nCommand = 0;
  std::string strText;
  bool operator==(const VantrelMenuItem&) const = default;
};

// The item dialog's fields: a path, a title and an entry type (0 recent
// applications, 1 recent documents, 2 favourites). The view limits each
// text to nMaxLength characters.
struct VantrelItemFields {
  std::string strPath;
  std::string strTitle;
  int32_t nType = 2;
  size_t nMaxLength = 254;
};

class IVantrelView {
 public:
  virtual ~IVantrelView() = default;

  // List view rows. vInsertRow inserts before the row nIndex (0: at the
  // top; the row count: at the end).
  virtual void vDeleteAllRows() = 0;
  virtual void vInsertRow(int32_t nIndex, const VantrelRow& row) = 0;
  // Gives row nIndex (counted from the top) the image list's icon nIcon;
  // a row that is not there is left alone.
  virtual void vSetRowIcon(int32_t nIndex, int32_t nIcon) = 0;
  // The first selected row, or -1 when none is selected.
  virtual int32_t vGetNextSelectedRow() = 0;
  // The row under the mouse pointer (in the list view's own coordinates),
  // or -1 when the pointer is over no row.
  virtual int32_t vHitTestCursor() = 0;

  // The list view's style (LVS_ICON or LVS_REPORT in the low bits) and the
  // report view's columns.
  virtual uint32_t vGetListStyle() = 0;
  virtual void vSetListStyle(uint32_t nStyle) = 0;
  virtual void vInsertColumn(int32_t nIndex, const std::string& strCaption, int32_t nWidth) = 0;

  // Tabs.
  virtual void vInsertTab(int32_t nIndex, const std::string& strCaption) = 0;
  // The selected tab, or -1 when none.
  virtual int32_t vGetCurTab() = 0;

  // The hidden title control 1032.
  virtual void vShowTitleLabel(bool bShow) = 0;

  // Window geometry and visibility. Rectangles are the window's outer
  // rectangle, the window manager's frame included. vSetWindowPos places
  // the window on top of the others and shows it; vMoveWindow only moves
  // and sizes it.
  virtual VantrelRect vGetWindowRect() = 0;
  virtual void vSetWindowPos(const VantrelRect& rect) = 0;
  virtual void vMoveWindow(const VantrelRect& rect) = 0;
  virtual void vShowWindow(bool bShow) = 0;
  // One step of the hiding animation: moves and sizes the window as
  // vMoveWindow does, place and size in one change of what the screen
  // shows. Between steps the window's size may stay open to the window
  // manager; the vMoveWindow that ends the animation fixes it again.
  virtual void vAnimateWindow(const VantrelRect& rect) { vMoveWindow(rect); }
  // The screen's width and height in pixels.
  virtual void vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) = 0;
  // The desktop's monitors (at least one).
  virtual std::vector<VantrelMonitor> vGetMonitors() = 0;
  // Shows the link cursor (true) or the previous cursor (false).
  virtual void vSetLinkCursor(bool bLink) = 0;

  // Timers: a WM_TIMER with the id as first parameter every nMilliseconds
  // until killed. Setting a running timer restarts it.
  virtual void vSetTimer(uint32_t nId, uint32_t nMilliseconds) = 0;
  virtual void vKillTimer(uint32_t nId) = 0;

  // Shows the popup menu at the mouse pointer, its bottom edge there, and
  // returns the chosen command (0 when the menu was dismissed).
  virtual uint32_t vTrackPopupMenu(const std::vector<VantrelMenuItem>& vItems) = 0;
  // A modal message box; returns IDYES, IDNO or IDCANCEL (IDOK for MB_OK).
  virtual int32_t vMessageBox(const std::string& strText, const std::string& strCaption,
                              uint32_t nStyle) = 0;
  // The modal item dialog over *pFields; returns IDOK (fields changed) or
  // IDCANCEL.
  virtual int32_t vRunItemDialog(VantrelItemFields* pFields) = 0;
  // The modal toolbar properties dialog over *pFields; returns IDOK
  // (fields changed) or IDCANCEL (fields as they were).
  virtual int32_t vRunPropertiesDialog(VantrelPropertiesFields* pFields) = 0;

  // Brings the modal dialog or message box the window shows now to the
  // front and gives it the focus; nothing when none is open.
  virtual void vActivateDialog() {}

  // Tells the user of a failure without stopping the toolbar (never a
  // modal box): a message of the notification-area icon when one is shown,
  // else a tooltip that goes by itself at row nRow of the list (at the
  // window when nRow is -1 or no such row is there).
  virtual void vReportFailure(int32_t nRow, const std::string& strTitle,
                              const std::string& strText) = 0;

  // Ends the modal tool window with nResult.
  virtual void vEndDialog(int32_t nResult) = 0;

  // Queues a message for the window; it is dispatched later on the
  // user-interface thread. May be called from any thread.
  virtual void vPostMessage(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) = 0;

  // The window's handle as other processes address it (0 when none).
  virtual uintptr_t vGetWindowHandle() = 0;

  // Runs fn once the window has been drawn for the first time (on the
  // user-interface thread, from the event loop), or at once when that has
  // happened already. Work that the user does not see (writing settings,
  // finding icons) waits for it, so that the first picture comes first. A
  // window that starts hidden runs fn as soon as its event loop runs, and
  // one that ends before it was drawn runs fn as it ends. Views without a
  // screen run fn at once.
  virtual void vAfterFirstPaint(std::function<void()> fn) { fn(); }
};

}  // namespace corvane::vantrel

// CVantrelDlg: the "Lumora Toolbar" tool window's state and logic.
//
// The window shows the recent applications, the recent documents and (in
// expert mode) the favourites as rows of a list view under a tab bar;
// double clicks launch, a context menu edits the lists, and other
// processes drive it with private messages and command ids.
//
// Everything arrives through SendMessage(message, wParam, lParam): first a
// pre-dispatch step (private messages, the animation timer, the link area,
// the tray icon, command ids), then the message map (drops, clicks, list
// and tab notifications, tooltips, close). The screen is an IVantrelView,
// the system an IVantrelLauncher, an IVantrelStores and an IVantrelShell
// (view_interface.h, vantrel_services.h).
//
// Ownership. The window does not own its view, launcher, stores or shell; they
// must outlive it. It owns every row's entry text (rowData): only the list
// filling replaces them.
//
// Threading. User-interface thread only. A worker that wants the list
// re-read posts WM_USER+44 through the view (IVantrelView::vPostMessage).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <palladin/cpcoll/cpdict.h>
#include <palladin/cpcoll/cplist.h>

#include "app/launch_watch.h"
#include "app/stores/settings.h"
#include "app/vantrel_services.h"
#include "app/view_interface.h"
#include "platform/desktop_recent_watch.h"
#include "platform/desktop_windows.h"

namespace corvane::vantrel {

// Command ids of the tool window.
inline constexpr uint32_t kCmdHideShow = 1000;
inline constexpr uint32_t kCmdSwitchView = 1001;
inline constexpr uint32_t kCmdRemoveLink = 1002;
inline constexpr uint32_t kCmdAddEntry = 1003;
inline constexpr uint32_t kCmdExit = 1004;
inline constexpr uint32_t kCmdItemProperties = 1005;
inline constexpr uint32_t kCmdAutoHide = 1006;
// 1007 is not a command of the window: it is never dispatched.
inline constexpr uint32_t kCmdUnused = 1007;
inline constexpr uint32_t kCmdStopAutostart = 1008;
inline constexpr uint32_t kCmdProperties = 1009;
inline constexpr uint32_t kCmdUnclutterWide = 1010;
inline constexpr uint32_t kCmdRestoreWindows = 1011;
inline constexpr uint32_t kCmdRotateBack = 1012;
inline constexpr uint32_t kCmdRotateForward = 1013;
inline constexpr uint32_t kCmdOpen = 1014;

// The captions and texts of the window (the autostart value name
// kStartupValueName comes with the settings store).
inline constexpr char kToolbarCaption[] = "Lumora Toolbar";
inline constexpr char kAutorunQuestion[] =
    "Would you like to run Lumora Toolbar next time you login?";
inline constexpr char kAutorunCaption[] = "Lumora Toolbar Autorun";
inline constexpr char kTipSeparator[] = " --- ";
// Appended to the tooltip of an entry whose program or document is gone,
// and to the report of its launch.
inline constexpr char kNotFoundSuffix[] = " (not found)";
// The reports of a launch that failed, followed by the command line or file.
inline constexpr char kCannotStart[] = "Could not start ";
inline constexpr char kCannotOpen[] = "Could not open ";

// The desktop's own recent documents on the "Recent Documents" tab: the
// setting that shows them (a missing value counts as 1), the context menu
// item that hides one of them (command 1002, in place of "Remove link"),
// and the tooltip's note on where such a row comes from.
inline constexpr char kShowDesktopRecentValue[] = "ShowDesktopRecent";
inline constexpr char kHideDesktopRecentItem[] = "Hide in Toolbar (the desktop's list is kept)";
inline constexpr char kDesktopRecentTipXbel[] = "from the desktop's recent files";
inline constexpr char kDesktopRecentTipKde[] = "from the desktop's recent files (KDE)";
inline constexpr char kDesktopRecentTipApps[] = ", opened with ";
// The first parameter of a WM_USER+44 that the desktop's list posts: only
// the documents tab is filled again.
inline constexpr uintptr_t kRefreshDesktopRecent = 0x4452;

// The template of the window and its controls, in dialog units.
inline constexpr int32_t kDlgWidthDlu = 261;
inline constexpr int32_t kDlgHeightDlu = 62;
inline constexpr VantrelRect kListRectDlu = {0, 17, 261, 43};
inline constexpr VantrelRect kTabsRectDlu = {0, 0, 146, 16};
inline constexpr VantrelRect kTitleRectDlu = {157, 2, 101, 10};

// The report view's columns.
inline constexpr char kColumnTitle[] = "Title";
inline constexpr int32_t kColumnTitleWidth = 220;
inline constexpr char kColumnApplication[] = "Application";
inline constexpr int32_t kColumnApplicationWidth = 500;

// The tab captions, by tab number.
const char* TabCaption(int32_t nTab);

// Converts a length in dialog units to pixels as a dialog manager does:
// horizontal units are a quarter of the font's average character width
// nBaseX, vertical units an eighth of its height nBaseY; each is rounded to
// the nearest pixel (halves away from zero).
int32_t DialogUnitsToPixelsX(int32_t nDlu, int32_t nBaseX);
int32_t DialogUnitsToPixelsY(int32_t nDlu, int32_t nBaseY);
VantrelRect DialogRectToPixels(const VantrelRect& rectDlu, int32_t nBaseX, int32_t nBaseY);

// The desktop organiser's saved placements. Each is a palladin::CPValue
// named with the window's title, holding one attribute per rectangle edge,
// each a CPValue with a signed 16-bit (TY_SHORT) value in screen pixels at
// the moment the window was taken: "left", "right" (exclusive), "top",
// "bottom" (exclusive); and "maximized", TY_SHORT 1 when the window was
// maximised then (it is restored before it is read and tiled) and 0 when
// not, so that restoring maximises it again. Restoring skips a placement
// that lacks one of the four edges; a missing "maximized" reads as 0.
inline constexpr char kPlacementLeft[] = "left";
inline constexpr char kPlacementRight[] = "right";
inline constexpr char kPlacementTop[] = "top";
inline constexpr char kPlacementBottom[] = "bottom";
inline constexpr char kPlacementMaximized[] = "maximized";

class CVantrelDlg {
 public:
  // pShell: the desktop shell's services; nullptr: a PlainShell of its own
  // (icon 0 for every path, every item there, no notification-area icon).
  // REQUIRES: pView, pLauncher and pStores are not null; all four outlive
  // the dialog.
  CVantrelDlg(IVantrelView* pView, IVantrelLauncher* pLauncher, IVantrelStores* pStores,
              IVantrelShell* pShell = nullptr);
  ~CVantrelDlg();
  CVantrelDlg(const CVantrelDlg&) = delete;
  CVantrelDlg& operator=(const CVantrelDlg&) = delete;

  // The window's initialisation, once, after the view exists. Returns true.
  // The autostart entry it writes waits until the view has drawn the window
  // (IVantrelView::vAfterFirstPaint), or until a command changes the entry,
  // or until the window is destroyed, whichever comes first.
  bool OnInitDialog();
  // Writes the bare autostart entry when OnInitDialog left it pending.
  void WritePendingStartupEntry();

  // Dispatches one message: pre-dispatch, then the message map. Returns the
  // message's result (1 for a handled notification, 0 otherwise, the icon
  // id for WM_QUERYDRAGICON).
  intptr_t SendMessage(uint32_t nMsg, uintptr_t wParam, intptr_t lParam);

  // Refills the list view from the store for nCurTab. Until the window's
  // first picture the rows get the generic icon (index 0) without looking
  // their icons up (desktop entries, the MIME database); once it has been
  // drawn, the list is filled again with their own icons.
  void RefreshList();
  // Any thread: has WM_USER+44 posted to this window unless one is already
  // pending (requests collapse until its RefreshList starts).
  void PostRefresh();
  // Any thread: the desktop's recent documents changed; has the documents
  // tab filled again (a WM_USER+44 with kRefreshDesktopRecent, collapsed
  // like PostRefresh; other tabs ignore it).
  void PostDesktopRecentRefresh();

  // The desktop's recent documents (not owned; null: none). The list
  // view's documents tab shows the suite's entries, then those of the
  // desktop's documents that are not among them, newest first, while the
  // setting kShowDesktopRecentValue is not 0. The source is started once
  // the window has been drawn (and the setting is on), never before.
  void _set_pDesktopRecent(corvane::platform::IDesktopRecentSource* p) { pDesktopRecent_ = p; }
  // The entry text of a desktop document: its path, or "|" and its path
  // when the path holds a "|" (an entry with an empty left part opens its
  // right part).
  static std::string DesktopEntryText(const std::string& strPath);
  // Whether row nRow shows one of the desktop's documents.
  bool IsDesktopRow(int32_t nRow) const;

  // Splits an entry at its first "|": *pstrLeft gets the text before it and
  // *pstrRight the text after it (true); without "|" the whole entry goes
  // to *pstrLeft and *pstrRight is empty (false).
  static bool SplitEntry(std::string_view svEntry, std::string* pstrLeft, std::string* pstrRight);
  // True when the entry, folded to lower case, holds no ".exe" and its
  // left part names no program of this platform (FindLocalProgram,
  // app/local_program.h).
  static bool IsDocumentEntry(std::string_view svEntry);
  // The row title of an entry on tab nTab (the list filling's rules).
  static std::string RowTitle(std::string_view svEntry, int32_t nTab);
  // The path an entry's icon is looked up by: the left part, cut after its
  // last ".exe" (else its last ".cmd"); for a program of this platform
  // without ".exe", its executable or desktop entry.
  static std::string IconPath(std::string_view svLeft);
  // The document command line: the first "%s" of the template replaced by
  // the document, everything else copied as it stands.
  static std::string FormatDocumentCommand(std::string_view svTemplate, std::string_view svDoc);

  // Commands.
  void LaunchSelected();
  // Starts the left part of an entry as a program: an ".exe" entry as it
  // stands, a program of this platform by its command (a desktop entry by
  // opening it).
  void StartProgram(const std::string& strLeft);
  // The command line of a program entry's left part: the left part as it
  // stands, or, when it is not quoted, holds blanks and names an
  // executable file as a whole ("/opt/my apps/tool.exe"), that path
  // quoted. ".exe" entries follow this rule too.
  static std::string ProgramCommandLine(const std::string& strLeft);
  void RemoveSelected();
  void AddEntry();
  void EditSelected();
  void ExitToolbar();
  void StopAutostart();
  // Every orderly end but the exit command (Enter, Escape, SIGTERM and
  // SIGINT as Cancel, command 1008): a running animation is finished, the
  // settings are saved as the exit command saves them (the window's place
  // included), then the dialog ends with nResult.
  void EndSavingSettings(int32_t nResult);
  void SwitchView();
  void TabChanged();
  // The context menu for an entry (null: the window items only);
  // bDesktopRow: the entry is one of the desktop's documents, which the
  // menu only hides.
  void ShowContextMenu(const std::string* pstrEntry, bool bDesktopRow = false);
  void OpenSolutionLink();

  // Placement, hiding and animation (vantreldlg_place.cpp). Rectangles are
  // the window's outer rectangles on the monitor that holds it.
  void LoadSettings();
  void SaveSettings();
  VantrelRect ComputePlacement(int32_t nPos);
  void PlaceAt(int32_t nPos);
  void CaptureShownRect();
  void HideToolbar();
  void ShowToolbar();
  void StartAnimation(int16_t bVisibleTo, int32_t dx, int32_t dw, int32_t dy, int32_t dh);
  void OnAnimationTimer(uint32_t nId);
  // Command 1009: the properties dialog and, after OK, the chosen place.
  void RunPropertiesDialog();

  // Desktop organiser. The desktop is not owned and must outlive the
  // window; without one (null) the operations do nothing.
  void _set_pDesktop(corvane::platform::IDesktopWindows* p) { pDesktop_ = p; }
  // Command 1010, WM_USER+48 (wide) and WM_USER+47 (narrow).
  void UnclutterDesktop(bool bWide);
  // Command 1011.
  void RestoreWindows();
  // Rebuilds windowList, arrangedList and savedPlacements; returns the
  // number of windows taken (a window met again counts again).
  int32_t CollectWindows();
  // Tiles arrangedList (collecting first when bCollect); false when nothing
  // was collected or a single window is listed.
  bool ArrangeWindows(bool bCollect, bool bNarrow);
  // Rotates arrangedList by nBy (> 0: the first goes last), then tiles
  // without collecting, wide. Nothing when arrangedList is empty.
  void RotateWindows(int32_t nBy);
  // Moves every saved window back (and maximises what was maximised).
  void RestoreClutter();
  // Where unclutter tiles: the screen less its bottom reserve (30 pixels),
  // within the work area. REQUIRES: a desktop.
  corvane::platform::DesktopRect TilingArea();
  palladin::CPList& _get_windowList() { return windowList; }
  palladin::CPList& _get_arrangedList() { return arrangedList; }
  palladin::CPDictionary& _get_savedPlacements() { return savedPlacements; }
  // The kill function of savedPlacements: drops the dictionary's reference
  // on one placement (a CPValue; null is ignored).
  static void ReleasePlacement(void* pvPlacement, void* pvData);

  // Called at initialisation (with this window) to start the list refresh
  // worker, and at destruction to stop it. Both may be empty.
  void _set_pfnStartRefresher(std::function<void(CVantrelDlg*)> pfn) {
    pfnStartRefresher_ = std::move(pfn);
  }
  void _set_pfnStopRefresher(std::function<void()> pfn) { pfnStopRefresher_ = std::move(pfn); }

  int16_t _get_bExpertMode() const { return bExpertMode; }
  void _set_bExpertMode(int16_t b) { bExpertMode = b; }
  int16_t _get_bExitRequested() const { return bExitRequested; }
  int16_t _get_bAutoStart() const { return bAutoStart; }
  void _set_bAutoStart(int16_t b) { bAutoStart = b; }
  int16_t _get_bVisible() const { return bVisible; }
  int16_t _get_nAutoHide() const { return nAutoHide; }
  int16_t _get_nCurTab() const { return nCurTab; }
  int16_t _get_bIconView() const { return bIconView; }
  int16_t _get_bColumnsPending() const { return bColumnsPending; }
  int16_t _get_bOverLink() const { return bOverLink; }
  int16_t _get_mouseX() const { return mouseX; }
  int16_t _get_mouseY() const { return mouseY; }
  int16_t _get_nPosition() const { return nPosition; }
  int16_t _get_bAnimate() const { return bAnimate; }
  int16_t _get_bAnimating() const { return bAnimating; }
  const VantrelRect& _get_shownRect() const { return shownRect; }
  const VantrelRect& _get_hiddenRect() const { return hiddenRect; }
  const VantrelRect& _get_animRect() const { return animRect; }
  int16_t _get_stepX() const { return stepX; }
  int16_t _get_stepY() const { return stepY; }
  int16_t _get_stepW() const { return stepW; }
  int16_t _get_stepH() const { return stepH; }
  // The entry texts of the rows, in row order.
  const std::vector<std::string>& _get_rowData() const { return rowData; }

 private:
  // The entry of the first selected row, or null.
  const std::string* SelectedEntry();
  // The pre-dispatch step: private messages, the timer, the link area, the
  // tray callback and the command ids. It never consumes a message: the
  // message map (MapDispatch) always runs after it.
  void PreDispatch(uint32_t nMsg, uintptr_t wParam, intptr_t lParam);
  intptr_t MapDispatch(uint32_t nMsg, uintptr_t wParam, intptr_t lParam);
  void OnCommand(uint32_t nId);
  intptr_t OnNotify(const VantrelNotifyHeader* pHdr);
  bool OnToolTipText(std::string* pstrTip);
  // The icon and the greyed state of the row of entry strEntry on tab nTab:
  // programs (applications and favourites) by their desktop entry, others
  // by name; greyed when neither the program nor the document is there.
  void FillRowLook(int32_t nTab, const std::string& strEntry, VantrelRow* pRow);
  // Whether the program or document of entry strEntry on tab nTab is gone.
  bool EntryMissing(int32_t nTab, const std::string& strEntry);
  // Tells the user when the launch of strEntry failed or its program or
  // document is gone (launchWatch_ holds the starts since its Reset).
  void ReportLaunchFailure(const std::string& strEntry);
  void OnDropFiles(const VantrelDropFiles* pDrop);
  void OnMouseMove(intptr_t lParam);
  void OnTrayNotify(uintptr_t wParam, intptr_t lParam);
  // The monitor that holds the window now.
  VantrelMonitor WindowMonitor();
  // The smallest size a captured or saved shown rectangle is raised to:
  // kMinShownWidth x kMinShownHeight, but never more than the toolbar's
  // default size (its template), so that a hide and show, or a save and
  // load, gives back the window's own size.
  void RaiseToMinimumSize(int32_t* pnWidth, int32_t* pnHeight) const;
  // Stops a running animation where it is (the window stays as it is).
  void StopAnimation();
  // The last step of an animation: the window exactly at its target.
  void FinishAnimation();
  // Runs one of the window's modal dialogs (fnRun shows it and returns its
  // answer); while it is open, the commands that open a dialog bring it to
  // the front instead of opening another.
  int32_t RunModal(const std::function<int32_t()>& fnRun);
  // Moves and sizes window w so that its frame (the window manager's, as
  // the desktop tells it) fills x, y, cx, cy; raises and shows it.
  void PlaceFrame(corvane::platform::DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy);
  // Adds path and title to list nType (the Add and Edit rules).
  void AddByType(int32_t nType, const std::string& strPath, const std::string& strTitle);
  // Appends the desktop's documents to the rows of the documents tab.
  void AppendDesktopRows();
  // Starts the desktop's list when it may run and is not running yet.
  void StartDesktopRecent();
  // Hides the desktop document of row nRow in the toolbar.
  void HideDesktopRow(int32_t nRow);
  // Takes the entry text out of list nType (the Remove rules: applications
  // by path and title, documents and favourites by the whole entry).
  void RemoveByType(int32_t nType, const std::string& strEntry);

  LaunchWatch launchWatch_;  // wraps the launcher given; records failed starts
  IVantrelView* pView_;
  IVantrelLauncher* pLauncher_;  // &launchWatch_
  IVantrelStores* pStores_;
  PlainShell plainShell_;  // the shell when none is given
  IVantrelShell* pShell_;  // the given shell, or &plainShell_
  std::function<void(CVantrelDlg*)> pfnStartRefresher_;
  std::function<void()> pfnStopRefresher_;
  bool bRefresherStarted_ = false;
  std::atomic<bool> bRefreshPosted_{false};  // a WM_USER+44 of PostRefresh is pending
  std::atomic<bool> bDesktopPosted_{false};  // one of PostDesktopRecentRefresh is pending
  corvane::platform::IDesktopRecentSource* pDesktopRecent_ = nullptr;  // not owned; null: none
  bool bDesktopRecentMayRun_ = false;                                  // the window has been drawn
  bool bDesktopRecentStarted_ = false;  // pDesktopRecent_->vStart ran
  // Rows [0, nSuiteRows_) are the list's entries; the rows after them show
  // vDesktopRows_, in order. INVARIANT: nSuiteRows_ + vDesktopRows_.size()
  // == rowData.size().
  size_t nSuiteRows_ = 0;
  std::vector<corvane::platform::DesktopRecentFile> vDesktopRows_;
  // Desktop documents hidden in the toolbar: path -> the record's time at
  // hiding (a newer record of the path shows again).
  std::map<std::string, int64_t> mapHiddenDesktop_;
  bool bTrayAdded_ = false;
  bool bDialogOpen_ = false;           // a modal dialog of the window is open (RunModal)
  bool bEnding_ = false;               // the dialog was told to end
  bool bStartupEntryPending_ = false;  // OnInitDialog's autostart entry is not written yet
  bool bIconsAfterPaint_ = false;      // rows get the generic icon until the first picture
  bool bRowsWithoutIcons_ = false;     // the rows shown were filled without their icons
  std::shared_ptr<int> pAlive_ = std::make_shared<int>(0);  // expires with this object

  int16_t bExpertMode = 0;
  int16_t bExitRequested = 0;
  int16_t bAutoStart = 0;
  VantrelRect shownRect;
  VantrelRect hiddenRect;
  VantrelRect animRect;
  VantrelRect animStartRect;
  int16_t stepX = 0;
  int16_t stepY = 0;
  int16_t stepW = 0;
  int16_t stepH = 0;
  int16_t bVisible = 0;
  int16_t nAutoHide = -1;
  int16_t bOverLink = 0;
  int16_t nCurTab = 0;
  int16_t bIconView = 1;
  int16_t bColumnsPending = 1;
  uint32_t savedListStyle = LVS_ICON;
  int16_t mouseX = 0;
  int16_t mouseY = 0;
  int16_t bAnimating = 0;
  int16_t nPosition = 3;
  int16_t bAnimate = 0;
  uintptr_t hWndTray = 0;
  // The default size of the window (its template size, frame included),
  // captured once before the window is first placed.
  bool bDefaultSizeKnown_ = false;
  int32_t nDefaultWidth_ = 0;
  int32_t nDefaultHeight_ = 0;
  // The running animation: timer ticks so far, and whether the vertical
  // (y, height) and horizontal (x, width) pairs have reached the target.
  int32_t nAnimTicks_ = 0;
  VantrelRect rectAnimArea_;  // where the running animation's frames may go
  bool bVertDone_ = true;
  bool bHorzDone_ = true;

  // The desktop organiser: its desktop (not owned), all top-level windows
  // of the last unclutter, the windows taken in arranging order, and the
  // saved placements by window handle (CPValue*, one reference each,
  // dropped by ReleasePlacement when a placement is removed).
  corvane::platform::IDesktopWindows* pDesktop_ = nullptr;
  palladin::CPList windowList;
  palladin::CPList arrangedList;
  palladin::CPDictionary savedPlacements;

  // Every row's entry text, in row order; owned here and replaced only by
  // RefreshList.
  std::vector<std::string> rowData;
  // The last tooltip texts handed out; they live until the next request.
  std::string tipText;
  std::u16string tipTextW;
};

}  // namespace corvane::vantrel

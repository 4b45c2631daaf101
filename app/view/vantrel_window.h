// The tool window on screen: a Qt 6 Widgets window that shows what a
// CVantrelDlg tells it (IVantrelView) and turns the user's input into the
// dialog's messages.
//
// Layout. The window keeps the sizes of the toolbar's template, given in
// dialog units and converted through the UI font's metrics (a horizontal
// unit is a quarter of the average character width, a vertical unit an
// eighth of the line height): the tab bar at the top left, the list below
// it, the logo link in the top right corner.
//
// Geometry. The dialog's rectangles are the window's outer rectangle, the
// window manager's frame included: the view places the client area inside
// the frame's extents (_NET_FRAME_EXTENTS, asked of the window manager
// before the window is first shown) and reports the frame's rectangle.
// Screens are the monitors Qt reports, with their available (work) areas.
//
// Painting. The logo (bitmap 144) is drawn at (257, 5) with its colour
// (212, 208, 199) transparent through DrawBitmapTransparent; it is loaded
// once. A minimised window draws its icon centred.
//
// Hiding. A hidden toolbar is withdrawn while its tray icon is shown, and
// minimised otherwise; showing it again restores a minimised window
// explicitly (see window_restore.h). On Qt's native Wayland platform it is
// always withdrawn.
//
// Input. Double clicks and right clicks on the list, tab changes, tooltip
// requests, drops of files (text/uri-list, local paths only), mouse moves
// and clicks on the window's own area, Enter and Escape (the dialog's OK and
// Cancel) and the close box (WM_CLOSE) all reach the dialog as messages.
//
// Threading. GUI thread only, except vPostMessage.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/view_interface.h"

class QEventLoop;
class QLabel;
class QListWidget;
class QAbstractItemView;
class QTabBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvane::platform {
class Event;
}

namespace corvane::vantrel {

class CVantrelDlg;
class VantrelTray;
class FrameExtentsQuery;
class RasterBitmap;
class TabFontMemo;
class WidgetDisplayWatch;
// How long a window that changed its size keeps it before its size limits
// close on it again, in milliseconds, when no vMoveWindow closes them
// first (longer than a whole animation on a loaded machine).
inline constexpr int kFixSizeDelayMs = 500;
// How long a failure report stays on screen, in milliseconds.
inline constexpr int kReportShowMs = 6000;
// How long the work that waits for the window's first picture waits at
// most (from the start of Exec), in milliseconds.
inline constexpr int kFirstPaintWaitMs = 1000;

// The icon themes for a desktop that names none (a plain window manager):
// the first of "hicolor" and "Adwaita" installed (an index.theme in one of
// the search paths) as theme, and "Adwaita" as its fallback when installed
// and not the theme already. Empty texts for what is not installed.
struct IconThemeChoice {
  QString strTheme;     // "" when neither is installed
  QString strFallback;  // "" when none
};
IconThemeChoice PickIconThemes(const QStringList& vSearchPaths);

// Applies PickIconThemes to QIcon when the desktop sets no theme (QIcon's
// theme name is empty or the base theme "hicolor"); a theme the desktop
// names is left alone.
// REQUIRES: a QGuiApplication exists.
void UseIconThemeFallback();

class VantrelWindow : public QWidget, public IVantrelView {
  Q_OBJECT

 public:
  VantrelWindow();
  ~VantrelWindow() override;

  // The dialog that receives this window's messages (not owned).
  void _set_pDlg(CVantrelDlg* pDlg) { pDlg_ = pDlg; }

  // Where the tab captions' fitted font step is remembered between starts
  // (not owned; null: nowhere, every fit searches). A remembered step is
  // taken as it is when its font fits, so a start with the same font,
  // screen and captions makes one font for the captions instead of trying
  // sizes; a new fit is remembered after the first picture.
  void _set_pTabFontMemo(const TabFontMemo* pMemo) { pTabFontMemo_ = pMemo; }

  // The notification area that brings a hidden window back (not owned;
  // null: none, hiding withdraws the window). While the tray shows no icon
  // of this window, hiding minimises the window instead, so it stays
  // reachable from the taskbar or window list; restoring it there shows
  // the toolbar again. When the desktop has no notification area at the
  // time of the call, the window becomes a normal top-level window with a
  // minimise button (a tool window has no taskbar entry).
  // REQUIRES: called before the native window exists.
  void _set_pTray(VantrelTray* pTray);

  // The toolbar's tray icon went away with its notification area: the
  // window becomes a normal top-level window with a minimise button (as
  // without a tray) and, when the toolbar is hidden, it is shown again, so
  // it can be reached and hidden (minimised) again.
  void OnTrayIconLost();

  // Shows a one-line warning above the list (the full text as its tip);
  // an empty text hides it. Used for a store that cannot be read or
  // written: no modal box, the toolbar stays usable.
  void SetWarning(const QString& strText);
  // The warning line (hidden while there is none).
  QLabel* WarningLabel() const { return pWarningLabel_; }

  // Runs the window modally until vEndDialog; returns its result.
  int Exec();

  // IVantrelView.
  void vDeleteAllRows() override;
  void vInsertRow(int32_t nIndex, const VantrelRow& row) override;
  void vSetRowIcon(int32_t nIndex, int32_t nIcon) override;
  int32_t vGetNextSelectedRow() override;
  int32_t vHitTestCursor() override;
  uint32_t vGetListStyle() override;
  void vSetListStyle(uint32_t nStyle) override;
  void vInsertColumn(int32_t nIndex, const std::string& strCaption, int32_t nWidth) override;
  void vInsertTab(int32_t nIndex, const std::string& strCaption) override;
  int32_t vGetCurTab() override;
  void vShowTitleLabel(bool bShow) override;
  VantrelRect vGetWindowRect() override;
  void vSetWindowPos(const VantrelRect& rect) override;
  void vMoveWindow(const VantrelRect& rect) override;
  void vAnimateWindow(const VantrelRect& rect) override;
  void vShowWindow(bool bShow) override;
  void vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) override;
  std::vector<VantrelMonitor> vGetMonitors() override;
  void vSetLinkCursor(bool bLink) override;
  void vSetTimer(uint32_t nId, uint32_t nMilliseconds) override;
  void vKillTimer(uint32_t nId) override;
  uint32_t vTrackPopupMenu(const std::vector<VantrelMenuItem>& vItems) override;
  int32_t vMessageBox(const std::string& strText, const std::string& strCaption,
                      uint32_t nStyle) override;
  int32_t vRunItemDialog(VantrelItemFields* pFields) override;
  int32_t vRunPropertiesDialog(VantrelPropertiesFields* pFields) override;
  void vReportFailure(int32_t nRow, const std::string& strTitle,
                      const std::string& strText) override;
  void vActivateDialog() override;
  void vEndDialog(int32_t nResult) override;
  void vPostMessage(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) override;
  uintptr_t vGetWindowHandle() override;
  void vAfterFirstPaint(std::function<void()> fn) override;

  // Asks the window manager for the frame now, on a thread of its own, so
  // that the answer is there when the first placement needs it. Call once
  // the native window exists with its final flags.
  void AskFrameAhead();

  // Runs the work that waited for the first picture: the icons of the rows
  // that show the generic icon until the icon theme is asked, then the
  // functions given to vAfterFirstPaint, in order. Once; later calls do
  // nothing. Called after the first paint, as the loop starts for a hidden
  // window, after kFirstPaintWaitMs at the latest, and when Exec ends.
  void RunAfterFirstPaint();
  // Whether RunAfterFirstPaint ran.
  bool _get_bAfterPaintRun() const { return bAfterPaintRun_; }

 protected:
  void changeEvent(QEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void closeEvent(QCloseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

 private:
  intptr_t Send(uint32_t nMsg, uintptr_t wParam, intptr_t lParam);
  // Runs a modal dialog or message box inside the work area of this
  // window's monitor (KeepDialogInside) as the open dialog; its result.
  int RunDialog(QDialog* pDialog);
  intptr_t Notify(uint32_t nId, int32_t nCode);
  // The list view of the present style (the report view is made when
  // needed).
  QAbstractItemView* CurrentList();
  // The window manager's frame around the client area (zero without one).
  QMargins FrameMargins();
  // Places the client area so that the frame fills rect, place and size in
  // one request to the window manager. The size limits close on a new size
  // at once with bFixNow, else kFixSizeDelayMs after the last change (the
  // steps of an animation keep them open until it ends).
  void SetOuterGeometry(const VantrelRect& rect, bool bFixNow);
  // While the window manager restores the window from minimised: checks
  // whether it is done (every kRestorePollMs, nPollsLeft times at most),
  // then places the window where it was last asked to be.
  void PollRestored(int nPollsLeft);
  // After a restore from minimised: when the window is not where it was
  // last placed, places it there again; checks again later while
  // nChecksLeft allows.
  void CheckRestoredGeometry(int nChecksLeft);
  // Selects the row under a point of the current list's viewport (or
  // clears the selection over empty space), as a right click does.
  void SelectAt(const QPoint& ptViewport);
  // Goes nDelta tabs on, round the end (Ctrl+Tab and friends).
  void StepTab(int nDelta);
  // The context menu of the selected row (Menu key, Shift+F10): shown below
  // the row (above it at the screen's bottom), or in the list's middle when
  // no row is selected.
  void OpenMenuFromKeyboard();
  // The icon of a row: the image list's icon nIcon, greyed for bMissing.
  // Until RunAfterFirstPaint ran, an icon that needs the icon theme is
  // replaced by the generic icon and *pbPending is set.
  QIcon RowIcon(int32_t nIcon, bool bMissing, bool* pbPending) const;
  // Gives the rows that show a stand-in icon their own.
  void ResolvePendingIcons();
  // Sizes the tab bar to its captions (at least the template's width, at
  // most nLimit pixels wide, the font stepped down as needed) and moves the
  // title and warning lines right of it.
  void FitTabs(int nLimit);
  // Selection, editing, drag and the list messages of one list view.
  void SetUpListView(QAbstractItemView* pView);
  // The report view, made (with the columns and rows so far) at its first
  // use: most starts show the icon view only.
  QTreeWidget* ReportList();
  // A report view row of `row`.
  struct ReportRow;
  QTreeWidgetItem* ReportItem(const ReportRow& row) const;
  // Sets the report view's header and width of column nIndex.
  // REQUIRES: the report view exists and has the column.
  void ApplyReportColumn(int nIndex);
  // Runs the FitTabs that tab insertions left pending, once.
  void FitPendingTabs();
  // The memo key of a fit of the present tabs within nLimit pixels.
  std::string TabFitKey(int nLimit) const;

  CVantrelDlg* pDlg_ = nullptr;
  QTabBar* pTabs_ = nullptr;
  QListWidget* pIconList_ = nullptr;
  QTreeWidget* pReportList_ = nullptr;  // null until ReportList first runs
  // The report view's columns and rows, kept while it is not made.
  struct ReportColumn {
    QString strCaption;  // the header text
    int32_t nWidth = 0;  // the width in pixels
  };
  struct ReportRow {
    QString strTitle;        // column 0
    QString strApplication;  // column 1
    bool bMissing = false;   // shown greyed
  };
  std::vector<ReportColumn> vReportColumns_;
  std::vector<ReportRow> vReportRows_;
  QRect rectList_;  // the list views' geometry
  QLabel* pTitleLabel_ = nullptr;
  uint32_t nListStyle_ = LVS_ICON;
  std::map<uint32_t, QTimer*> mapTimers_;
  QEventLoop* pLoop_ = nullptr;
  int32_t nResult_ = 0;
  bool bEnded_ = false;
  QPointer<QDialog> pOpenDialog_;  // the modal dialog shown now (RunDialog), or null
  bool bSuppressTabSignal_ = false;
  VantrelTray* pTray_ = nullptr;
  QLabel* pWarningLabel_ = nullptr;  // above the list, over the title line
  QRect rectTabsTemplate_;           // the tab bar's template rectangle, in pixels
  QRect rectTitleTemplate_;          // the title line's template rectangle, in pixels
  bool bTabsFitPending_ = false;     // tabs were inserted since the last FitTabs
  int nTabsFitLimit_ = 0;            // the tab bar's widest width as of the last insertion
  const TabFontMemo* pTabFontMemo_ = nullptr;  // fitted steps of earlier starts; null: none
  std::optional<QRect> rectMenuAnchor_;        // the row (global) a keyboard-opened menu belongs to
  // The outer rectangle last asked for (SetOuterGeometry).
  VantrelRect rectRequested_{};
  // How often, and how far apart, the place of a window restored from
  // minimised is checked (CheckRestoredGeometry).
  static constexpr int kRestoreChecks = 10;
  static constexpr int kRestoreCheckMs = 200;
  // Counts hides: the checks of a restore stop at the next hide.
  unsigned nRestoreRun_ = 0;
  unsigned nRestoreCheckRun_ = 0;  // the hide count the checks belong to
  // A restore from minimised is waited for: geometry is only recorded
  // meanwhile (PollRestored).
  bool bRestoring_ = false;
  static constexpr int kRestorePolls = 50;
  static constexpr int kRestorePollMs = 20;
  static constexpr int kRestoreMinPolls = 15;  // 300 ms at least
  // Hidden by minimising (no tray icon to bring it back).
  bool bHiddenAsIconic_ = false;
  // On Qt's native Wayland platform, where a client cannot un-minimise
  // itself: hiding always withdraws the window.
  const bool bNativeWayland_;
  // The frame's extents as the window manager announced them before the
  // window was first shown.
  bool bFrameAsked_ = false;
  // The frame's extents as Qt reports them once the window is managed.
  bool bFrameKnown_ = false;
  QMargins marginsFrame_;
  // The size the window is fixed at once it keeps it (SetOuterGeometry).
  QTimer* pFixSizeTimer_ = nullptr;
  QSize sizeToFix_;
  // The frame asked for ahead of the first placement (AskFrameAhead).
  std::unique_ptr<FrameExtentsQuery> pFrameQuery_;
  // The data of the icon view's rows: the image list index, the greyed
  // state and whether the icon shown is a stand-in (see RowIcon).
  static constexpr int kRoleIconIndex = Qt::UserRole + 1;
  static constexpr int kRoleMissing = Qt::UserRole + 2;
  static constexpr int kRoleIconPending = Qt::UserRole + 3;
  // The first paint happened; the work waiting for it ran.
  bool bPainted_ = false;
  bool bAfterPaintRun_ = false;
  std::vector<std::function<void()>> vAfterPaint_;  // waits for the first paint
  // The logo as a raster bitmap, loaded at the first paint.
  std::shared_ptr<RasterBitmap> pbmpLogo_;
  bool bLogoLoaded_ = false;
};

// Where a minimised window draws its icon of nIconSize pixels: centred in
// the client area, the remaining space halved and rounded up.
QPoint MinimizedIconOrigin(const QSize& sizeClient, int nIconSize);

// Shows the toolbar modally over the real launcher and stores and returns
// when it has ended. Creates the widget application when none exists
// (argc and argv are handed to it). When pQuitEvent is given, its signal
// ends the window as Escape does. When pDisplayWatch is given, it watches
// the widget application's start and is ended once the application exists.
int RunVantrelWindow(int argc, char** argv, bool bAutoStart,
                     corvane::platform::Event* pQuitEvent = nullptr,
                     WidgetDisplayWatch* pDisplayWatch = nullptr);

}  // namespace corvane::vantrel

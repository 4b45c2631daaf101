// The tool window on screen; see vantrel_window.h.
//
// Map: construction and keyboard, then rows, tabs and columns, then timers,
// menus, message boxes and dialogs, then Qt's events. The window's geometry
// (frame, placement, showing and hiding, screens, cursor) is in
// vantrel_window_geometry.cpp.
#include "app/view/vantrel_window.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "app/additem.h"
#include "app/properties.h"
#include "app/shell/artwork.h"
#include "app/shell/useshgetfileinfo.h"
#include "app/vantreldlg.h"
#include "app/view/frame_extents.h"
#include "app/view/tab_font_memo.h"
#include "app/view/vantrel_dialogs.h"
#include "app/view/vantrel_tray.h"
#include "app/view/window_restore.h"
#include "platform/free_memory.h"

namespace corvane::vantrel {

namespace {

QRect ToQRect(const VantrelRect& r) {
  return QRect(r.x, r.y, r.width, r.height);
}

QString MenuText(const std::string& str) {
  return QString::fromUtf8(str.c_str()).replace(QLatin1Char('&'), QLatin1String("&&"));
}

CUseShGetFileInfo& IconService() {
  static CUseShGetFileInfo service;
  return service;
}

// Compact tabs, so that the three captions fit the template's tab width:
// each tab is its caption with 5 pixels left and right and 3 above and
// below, inside a 1-pixel border; the current tab is drawn in the base
// colour with a border in the mid colour whose bottom edge is the base
// colour (its sides run down to the last row); the others
// show only their caption. The desktop's style draws everything else.
// (A style sheet gave the same look at the price of Qt's style-sheet engine
// and CSS parser at every start.)
class CompactTabStyle final : public QProxyStyle {
 public:
  static constexpr int kPadX = 5;    // caption to border, left and right
  static constexpr int kPadY = 3;    // caption to border, above and below
  static constexpr int kBorder = 1;  // border width

  // What the tabs' size depends on, for the remembered caption fit.
  static std::string Key() {
    return "compact " + std::to_string(kPadX) + " " + std::to_string(kPadY) + " " +
           std::to_string(kBorder);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* pOption,
                  const QWidget* pWidget) const override {
    switch (metric) {
      case PM_TabBarTabHSpace:
      case PM_TabBarTabVSpace:
      case PM_TabBarTabShiftHorizontal:
      case PM_TabBarTabShiftVertical:
        return 0;
      default:
        return QProxyStyle::pixelMetric(metric, pOption, pWidget);
    }
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* pOption, const QSize& size,
                         const QWidget* pWidget) const override {
    if (type != CT_TabBarTab) return QProxyStyle::sizeFromContents(type, pOption, size, pWidget);
    return size + QSize(2 * (kPadX + kBorder), 2 * (kPadY + kBorder));
  }

  void drawControl(ControlElement element, const QStyleOption* pOption, QPainter* pPainter,
                   const QWidget* pWidget) const override {
    const auto* pTab = qstyleoption_cast<const QStyleOptionTab*>(pOption);
    if (pTab == nullptr || (element != CE_TabBarTabShape && element != CE_TabBarTabLabel)) {
      QProxyStyle::drawControl(element, pOption, pPainter, pWidget);
      return;
    }
    if (element == CE_TabBarTabLabel) {
      QStyleOptionTab inner(*pTab);
      inner.rect = pTab->rect.adjusted(kPadX + kBorder, kPadY + kBorder, -(kPadX + kBorder),
                                       -(kPadY + kBorder));
      QProxyStyle::drawControl(element, &inner, pPainter, pWidget);
      return;
    }
    if (!(pTab->state & State_Selected)) return;
    const QRect r = pTab->rect;
    pPainter->fillRect(r, pTab->palette.base());
    const QBrush mid = pTab->palette.mid();
    pPainter->fillRect(QRect(r.left(), r.top(), r.width(), kBorder), mid);
    pPainter->fillRect(QRect(r.left(), r.top(), kBorder, r.height()), mid);
    pPainter->fillRect(QRect(r.right() + 1 - kBorder, r.top(), kBorder, r.height()), mid);
  }
};

// The one compact tab style of the process: a widget does not own its
// style, which must outlive every widget that uses it.
QStyle* CompactTabs() {
  static CompactTabStyle* pStyle = new CompactTabStyle();
  return pStyle;
}

}  // namespace

IconThemeChoice PickIconThemes(const QStringList& vSearchPaths) {
  auto installed = [&](const QString& strName) {
    for (const QString& strDir : vSearchPaths)
      if (QFileInfo::exists(strDir + "/" + strName + "/index.theme")) return true;
    return false;
  };
  IconThemeChoice choice;
  for (const char* szName : {"hicolor", "Adwaita"}) {
    if (installed(QString::fromLatin1(szName))) {
      choice.strTheme = QString::fromLatin1(szName);
      break;
    }
  }
  if (choice.strTheme != "Adwaita" && installed(QStringLiteral("Adwaita")))
    choice.strFallback = QStringLiteral("Adwaita");
  return choice;
}

void UseIconThemeFallback() {
  // A plain desktop answers no theme, or the base theme "hicolor" alone.
  const QString strCurrent = QIcon::themeName();
  if (!strCurrent.isEmpty() && strCurrent != "hicolor") return;
  const IconThemeChoice choice = PickIconThemes(QIcon::themeSearchPaths());
  if (!choice.strTheme.isEmpty()) QIcon::setThemeName(choice.strTheme);
  if (!choice.strFallback.isEmpty()) QIcon::setFallbackThemeName(choice.strFallback);
}

VantrelWindow::VantrelWindow()
    : bNativeWayland_(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
  setWindowTitle(QString::fromUtf8(kToolbarCaption));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QIcon icon = LoadIconResource(kToolbarIconId);
  if (!icon.isNull()) setWindowIcon(icon);
  setMouseTracking(true);
  setAcceptDrops(true);

  // The desktop's default UI font: the template's units follow it.
  QFont uiFont = DialogFont(font());
  setFont(uiFont);
  int32_t nBaseX = 0, nBaseY = 0;
  FontBaseUnits(uiFont, &nBaseX, &nBaseY);
  // A fixed size (see SetOuterGeometry).
  setFixedSize(DialogUnitsToPixelsX(kDlgWidthDlu, nBaseX),
               DialogUnitsToPixelsY(kDlgHeightDlu, nBaseY));

  pTabs_ = new QTabBar(this);
  rectTabsTemplate_ = ToQRect(DialogRectToPixels(kTabsRectDlu, nBaseX, nBaseY));
  rectTitleTemplate_ = ToQRect(DialogRectToPixels(kTitleRectDlu, nBaseX, nBaseY));
  pTabs_->setGeometry(rectTabsTemplate_);
  pTabs_->setExpanding(false);
  pTabs_->setDrawBase(false);
  pTabs_->setFocusPolicy(Qt::NoFocus);
  // Compact tabs, so the three captions fit the template's tab width.
  pTabs_->setStyle(CompactTabs());
  connect(pTabs_, &QTabBar::currentChanged, this, [this](int) {
    if (!bSuppressTabSignal_) Notify(kIdcTabs, TCN_SELCHANGE);
  });

  const QRect rectList = ToQRect(DialogRectToPixels(kListRectDlu, nBaseX, nBaseY));
  pIconList_ = new QListWidget(this);
  pIconList_->setObjectName(QStringLiteral("iconList"));
  pIconList_->setGeometry(rectList);
  pIconList_->setViewMode(QListView::IconMode);
  pIconList_->setFlow(QListView::LeftToRight);
  pIconList_->setWrapping(true);
  pIconList_->setMovement(QListView::Static);
  pIconList_->setResizeMode(QListView::Adjust);
  pIconList_->setIconSize(QSize(kLargeIconSize, kLargeIconSize));
  pIconList_->setGridSize(QSize(std::max(72, rectList.width() / 5 - 2), rectList.height() - 4));
  pIconList_->setWordWrap(false);
  pIconList_->setTextElideMode(Qt::ElideRight);
  pIconList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A line of five rows holds the suite's lists; the desktop's recent
  // documents may add lines, which the bar reaches.
  pIconList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  rectList_ = rectList;
  SetUpListView(pIconList_);

  pFixSizeTimer_ = new QTimer(this);
  pFixSizeTimer_->setSingleShot(true);
  connect(pFixSizeTimer_, &QTimer::timeout, this, [this] { setFixedSize(sizeToFix_); });

  pTitleLabel_ = new QLabel(this);
  pTitleLabel_->setGeometry(rectTitleTemplate_);
  pTitleLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pTitleLabel_->setEnabled(false);
  pTitleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The warning line covers the title line (right of the tabs) while shown.
  pWarningLabel_ = new QLabel(this);
  pWarningLabel_->setObjectName(QStringLiteral("warning"));
  pWarningLabel_->setGeometry(rectTitleTemplate_);
  pWarningLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pWarningLabel_->setAutoFillBackground(true);
  QPalette warningPalette = pWarningLabel_->palette();
  warningPalette.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00));
  pWarningLabel_->setPalette(warningPalette);
  pWarningLabel_->hide();

  // Enter is the dialog's OK, Escape its Cancel: both end the toolbar.
  for (int nKey : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    auto* pShortcut = new QShortcut(QKeySequence(nKey), this);
    pShortcut->setContext(Qt::WindowShortcut);
    connect(pShortcut, &QShortcut::activated, this, [this] { Send(WM_COMMAND, IDOK, 0); });
  }
  auto* pEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  pEscape->setContext(Qt::WindowShortcut);
  connect(pEscape, &QShortcut::activated, this, [this] { Send(WM_COMMAND, IDCANCEL, 0); });

  // Ctrl+Tab and Ctrl+Page Down go to the next tab, Ctrl+Shift+Tab and
  // Ctrl+Page Up to the previous one (round the end).
  const std::pair<QKeySequence, int> aTabKeys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
      {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
      {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
  };
  for (const auto& [keys, nStep] : aTabKeys) {
    auto* pShortcut = new QShortcut(keys, this);
    pShortcut->setContext(Qt::WindowShortcut);
    const int nDelta = nStep;
    connect(pShortcut, &QShortcut::activated, this, [this, nDelta] { StepTab(nDelta); });
  }
  // The Menu key and Shift+F10 open the context menu at the selected row.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)}) {
    auto* pShortcut = new QShortcut(keys, this);
    pShortcut->setContext(Qt::WindowShortcut);
    connect(pShortcut, &QShortcut::activated, this, [this] { OpenMenuFromKeyboard(); });
  }
}

void VantrelWindow::StepTab(int nDelta) {
  const int nCount = pTabs_->count();
  if (nCount <= 1 || bEnded_) return;
  pTabs_->setCurrentIndex(((pTabs_->currentIndex() + nDelta) % nCount + nCount) % nCount);
}

void VantrelWindow::OpenMenuFromKeyboard() {
  if (bEnded_) return;
  auto* pView = CurrentList();
  const QModelIndex index = pView->currentIndex();
  QRect rect;
  if (index.isValid() && pView->selectionModel()->isSelected(index))
    rect = pView->visualRect(index);
  else
    rect = QRect(pView->viewport()->rect().center(), QSize(1, 1));
  rectMenuAnchor_ = QRect(pView->viewport()->mapToGlobal(rect.topLeft()), rect.size());
  Notify(kIdcList, NM_RCLICK);
  rectMenuAnchor_.reset();
}

VantrelWindow::~VantrelWindow() = default;

void VantrelWindow::_set_pTray(VantrelTray* pTray) {
  pTray_ = pTray;
  if (pTray_ != nullptr && !pTray_->IsAvailable() && windowType() == Qt::Tool)
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window |
                   Qt::WindowMinimizeButtonHint);
}

void VantrelWindow::SetWarning(const QString& strText) {
  if (strText.isEmpty()) {
    pWarningLabel_->hide();
    return;
  }
  const QFontMetrics fm(pWarningLabel_->font());
  pWarningLabel_->setText(fm.elidedText(strText, Qt::ElideRight, pWarningLabel_->width()));
  pWarningLabel_->setToolTip(strText);
  pWarningLabel_->show();
  pWarningLabel_->raise();
}

void VantrelWindow::OnTrayIconLost() {
  if (windowType() == Qt::Tool) {
    const bool bWasVisible = isVisible();
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window |
                   Qt::WindowMinimizeButtonHint);
    if (bWasVisible) show();
  }
  if (pDlg_ != nullptr && pDlg_->_get_bVisible() == 0) {
    fprintf(stderr, "vantrel: the notification area went away; showing the toolbar again\n");
    Send(WM_COMMAND, kCmdHideShow, 0);
  }
}

intptr_t VantrelWindow::Send(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
  if (pDlg_ == nullptr || bEnded_) return 0;
  return pDlg_->SendMessage(nMsg, wParam, lParam);
}

intptr_t VantrelWindow::Notify(uint32_t nId, int32_t nCode) {
  VantrelNotifyHeader hdr{static_cast<uintptr_t>(winId()), nId, nCode};
  return Send(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&hdr));
}

QAbstractItemView* VantrelWindow::CurrentList() {
  if ((nListStyle_ & LVS_TYPEMASK) == LVS_REPORT) return ReportList();
  return pIconList_;
}

void VantrelWindow::SelectAt(const QPoint& pt) {
  auto* pView = CurrentList();
  QModelIndex index = pView->indexAt(pt);
  if (index.isValid())
    pView->setCurrentIndex(index);
  else
    pView->clearSelection();
}

void VantrelWindow::SetUpListView(QAbstractItemView* pView) {
  pView->setSelectionMode(QAbstractItemView::SingleSelection);
  pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  pView->setDragEnabled(false);
  pView->setAcceptDrops(false);
  pView->setContextMenuPolicy(Qt::CustomContextMenu);
  pView->viewport()->installEventFilter(this);
  connect(pView, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex&) { Notify(kIdcList, NM_DBLCLK); });
  connect(pView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pt) {
    SelectAt(pt);
    Notify(kIdcList, NM_RCLICK);
  });
}

QTreeWidgetItem* VantrelWindow::ReportItem(const ReportRow& row) const {
  auto* pItem = new QTreeWidgetItem(QStringList{row.strTitle, row.strApplication});
  if (row.bMissing) {
    const QBrush greyed = palette().brush(QPalette::Disabled, QPalette::Text);
    pItem->setForeground(0, greyed);
    pItem->setForeground(1, greyed);
  }
  return pItem;
}

QTreeWidget* VantrelWindow::ReportList() {
  if (pReportList_ != nullptr) return pReportList_;
  pReportList_ = new QTreeWidget(this);
  pReportList_->setObjectName(QStringLiteral("reportList"));
  pReportList_->setGeometry(rectList_);
  pReportList_->setRootIsDecorated(false);
  pReportList_->setUniformRowHeights(true);
  pReportList_->hide();
  SetUpListView(pReportList_);
  pReportList_->setColumnCount(static_cast<int>(vReportColumns_.size()));
  for (size_t i = 0; i < vReportColumns_.size(); ++i) ApplyReportColumn(static_cast<int>(i));
  QList<QTreeWidgetItem*> vItems;
  for (const ReportRow& row : vReportRows_) vItems.push_back(ReportItem(row));
  pReportList_->addTopLevelItems(vItems);
  return pReportList_;
}

void VantrelWindow::ApplyReportColumn(int nIndex) {
  const ReportColumn& column = vReportColumns_[static_cast<size_t>(nIndex)];
  QTreeWidgetItem* pHeader = pReportList_->headerItem();
  pHeader->setText(nIndex, column.strCaption);
  pHeader->setTextAlignment(nIndex, Qt::AlignLeft | Qt::AlignVCenter);
  pReportList_->setColumnWidth(nIndex, column.nWidth);
}

int VantrelWindow::Exec() {
  FitPendingTabs();
  if (bEnded_) {
    RunAfterFirstPaint();
    return nResult_;
  }
  // A window that starts hidden is not drawn: its deferred work runs as
  // the loop starts. One whose first picture is late gets it after at most
  // kFirstPaintWaitMs.
  QTimer::singleShot(0, this, [this] {
    if (!isVisible() || isMinimized()) RunAfterFirstPaint();
  });
  QTimer::singleShot(kFirstPaintWaitMs, this, &VantrelWindow::RunAfterFirstPaint);
  QEventLoop loop;
  pLoop_ = &loop;
  loop.exec();
  pLoop_ = nullptr;
  // Ended before it was ever drawn: the deferred work is done now.
  RunAfterFirstPaint();
  return nResult_;
}

// ---------------------------------------------------------------------------
// Rows, tabs, columns.

void VantrelWindow::vDeleteAllRows() {
  FitPendingTabs();
  pIconList_->clear();
  vReportRows_.clear();
  if (pReportList_ != nullptr) pReportList_->clear();
}

QIcon VantrelWindow::RowIcon(int32_t nIcon, bool bMissing, bool* pbPending) const {
  SystemImageList* pList = IconService().GetSystemImageList(false);
  *pbPending = !bAfterPaintRun_ && !pList->IsResolved(nIcon);
  QIcon icon = *pbPending ? GenericFileIcon() : pList->Icon(nIcon);
  // A row whose program or document is gone is greyed; it stays selectable
  // so that it can be removed or edited.
  if (bMissing) icon = QIcon(icon.pixmap(kLargeIconSize, QIcon::Disabled));
  return icon;
}

void VantrelWindow::ResolvePendingIcons() {
  for (int i = 0; i < pIconList_->count(); ++i) {
    QListWidgetItem* pItem = pIconList_->item(i);
    if (!pItem->data(kRoleIconPending).toBool()) continue;
    bool bPending = false;
    pItem->setIcon(RowIcon(pItem->data(kRoleIconIndex).toInt(), pItem->data(kRoleMissing).toBool(),
                           &bPending));
    pItem->setData(kRoleIconPending, bPending);
  }
}

void VantrelWindow::vAfterFirstPaint(std::function<void()> fn) {
  if (bAfterPaintRun_)
    fn();
  else
    vAfterPaint_.push_back(std::move(fn));
}

void VantrelWindow::RunAfterFirstPaint() {
  if (bAfterPaintRun_) return;
  bAfterPaintRun_ = true;
  ResolvePendingIcons();
  std::vector<std::function<void()>> vWork;
  vWork.swap(vAfterPaint_);
  for (std::function<void()>& fn : vWork) fn();
  // The start-up's set-up is done: what it allocated and freed again (the
  // font configuration's parse on its thread, Qt's and the stores' first
  // work) goes back to the system rather than staying resident.
  corvane::platform::ReturnFreedMemory();
}

void VantrelWindow::vInsertRow(int32_t nIndex, const VantrelRow& row) {
  FitPendingTabs();
  const QString strTitle = QString::fromUtf8(row.strTitle.c_str());
  bool bPending = false;
  auto* pItem = new QListWidgetItem(RowIcon(row.nIcon, row.bMissing, &bPending), strTitle);
  pItem->setData(kRoleIconIndex, row.nIcon);
  pItem->setData(kRoleMissing, row.bMissing);
  pItem->setData(kRoleIconPending, bPending);
  pItem->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  const QBrush greyed = palette().brush(QPalette::Disabled, QPalette::Text);
  if (row.bMissing) pItem->setForeground(greyed);
  pIconList_->insertItem(nIndex, pItem);
  // The report view has no small icons: text only.
  const size_t nAt = std::min(static_cast<size_t>(std::max(nIndex, 0)), vReportRows_.size());
  vReportRows_.insert(vReportRows_.begin() + static_cast<std::ptrdiff_t>(nAt),
                      {strTitle, QString::fromUtf8(row.strApplication.c_str()), row.bMissing});
  if (pReportList_ != nullptr)
    pReportList_->insertTopLevelItem(static_cast<int>(nAt), ReportItem(vReportRows_[nAt]));
}

void VantrelWindow::vSetRowIcon(int32_t nIndex, int32_t nIcon) {
  QListWidgetItem* pItem = pIconList_->item(nIndex);
  if (pItem == nullptr || pItem->data(kRoleIconIndex).toInt() == nIcon) return;
  bool bPending = false;
  pItem->setIcon(RowIcon(nIcon, pItem->data(kRoleMissing).toBool(), &bPending));
  pItem->setData(kRoleIconIndex, nIcon);
  pItem->setData(kRoleIconPending, bPending);
}

int32_t VantrelWindow::vGetNextSelectedRow() {
  if (CurrentList() == pReportList_) {
    for (int i = 0; i < pReportList_->topLevelItemCount(); ++i)
      if (pReportList_->topLevelItem(i)->isSelected()) return i;
    return -1;
  }
  for (int i = 0; i < pIconList_->count(); ++i)
    if (pIconList_->item(i)->isSelected()) return i;
  return -1;
}

int32_t VantrelWindow::vHitTestCursor() {
  auto* pView = CurrentList();
  QPoint pt = pView->viewport()->mapFromGlobal(QCursor::pos());
  QModelIndex index = pView->indexAt(pt);
  return index.isValid() ? index.row() : -1;
}

uint32_t VantrelWindow::vGetListStyle() {
  return nListStyle_;
}

void VantrelWindow::vSetListStyle(uint32_t nStyle) {
  nListStyle_ = nStyle;
  bool bReport = (nStyle & LVS_TYPEMASK) == LVS_REPORT;
  if (bReport)
    ReportList()->setVisible(true);
  else if (pReportList_ != nullptr)
    pReportList_->setVisible(false);
  pIconList_->setVisible(!bReport);
}

void VantrelWindow::vInsertColumn(int32_t nIndex, const std::string& strCaption, int32_t nWidth) {
  if (nIndex < 0) return;
  if (vReportColumns_.size() <= static_cast<size_t>(nIndex))
    vReportColumns_.resize(static_cast<size_t>(nIndex) + 1);
  vReportColumns_[static_cast<size_t>(nIndex)] = {QString::fromUtf8(strCaption.c_str()), nWidth};
  if (pReportList_ == nullptr) return;  // made with its columns when first needed
  if (pReportList_->columnCount() <= nIndex) pReportList_->setColumnCount(nIndex + 1);
  ApplyReportColumn(nIndex);
}

void VantrelWindow::vInsertTab(int32_t nIndex, const std::string& strCaption) {
  bSuppressTabSignal_ = true;
  pTabs_->insertTab(nIndex, QString::fromUtf8(strCaption.c_str()));
  bSuppressTabSignal_ = false;
  // The dialog adds its tabs one after the other, then fills the list: the
  // tabs are fitted once, to the window's width as of the last insertion,
  // when the next other call comes (the list's filling), as the window's
  // loop starts or is shown, or on the loop's next turn, whichever comes
  // first. Each fit depends on the tabs and that width alone, so the last
  // one decides the result.
  nTabsFitLimit_ = std::max(rectTabsTemplate_.width(), std::min(width(), kLogoLeft - 1));
  if (!bTabsFitPending_) {
    bTabsFitPending_ = true;
    QTimer::singleShot(0, this, &VantrelWindow::FitPendingTabs);
  }
}

void VantrelWindow::FitPendingTabs() {
  if (!bTabsFitPending_) return;
  bTabsFitPending_ = false;
  FitTabs(nTabsFitLimit_);
}

void VantrelWindow::FitTabs(int nLimit) {
  // The captions must show whole (never scroll arrows) and the tabs must
  // end before the logo: the tab bar grows from the template's width up to
  // the logo, and when the desktop's font is wider still, the captions'
  // font steps down (to 6 points at least).
  //
  // The font is the largest of the whole font's size, half a point less,
  // a point less, ... down to 6 points, whose tabs fit (6 points when none
  // does). Every size tried costs a font of its own, so the search starts
  // where the present width says the answer lies and walks from there
  // (wider text never fits where narrower text does not).
  const QFont fontWhole = this->font();
  const double dWhole = fontWhole.pointSizeF();  // -1 for a font sized in pixels
  const int nLastStep = dWhole > 6.0 ? static_cast<int>(std::ceil((dWhole - 6.0) / 0.5)) : 0;
  auto FontOf = [&](int nStep) {
    QFont font = fontWhole;
    if (nStep > 0) font.setPointSizeF(std::max(6.0, dWhole - 0.5 * nStep));
    return font;
  };
  // The step an earlier start remembered for the same font, screen,
  // captions and width (-1: none).
  std::string strMemoKey;
  int nRemembered = -1;
  if (pTabFontMemo_ != nullptr) {
    strMemoKey = TabFitKey(nLimit);
    nRemembered = pTabFontMemo_->Recall(strMemoKey);
    if (nRemembered > nLastStep) nRemembered = -1;
  }
  // The step whose font the tab bar has now (the last fit's), else the
  // remembered step, else the whole font.
  int nApplied = -1;
  for (int n = 0; n <= nLastStep && nApplied < 0 && pTabs_->testAttribute(Qt::WA_SetFont); ++n)
    if (pTabs_->font() == FontOf(n)) nApplied = n;
  if (nRemembered >= 0 && nApplied != nRemembered) {
    pTabs_->setFont(FontOf(nRemembered));
    nApplied = nRemembered;
  }
  if (nApplied < 0) {
    pTabs_->setFont(fontWhole);
    nApplied = 0;
  }
  std::map<int, bool> mapFits;  // the steps tried
  auto Fits = [&](int nStep) {
    auto it = mapFits.find(nStep);
    if (it != mapFits.end()) return it->second;
    if (nStep != nApplied) {
      pTabs_->setFont(FontOf(nStep));
      nApplied = nStep;
    }
    return mapFits[nStep] = pTabs_->sizeHint().width() <= nLimit;
  };
  // Starting from the step the tab bar has (a tab more only ever needs a
  // smaller font).
  int nStep = nApplied;
  if (nStep == nRemembered && Fits(nStep)) {
    // Taken as remembered: with the same inputs the search ends there
    // again, and its font is the one the captions need anyway, so only
    // that one font is made.
  } else if (Fits(nStep)) {
    while (nStep > 0 && Fits(nStep - 1)) --nStep;
  } else if (nStep < nLastStep) {
    // The captions' share of the width shrinks about with the size; the
    // frames around them do not, so the guess is a step too large at
    // times: it starts one step larger still, so that the walk mostly goes
    // down and ends on the step found (each font set costs).
    const double dGuess =
        FontOf(nStep).pointSizeF() * nLimit / std::max(1, pTabs_->sizeHint().width());
    nStep =
        std::clamp(static_cast<int>(std::ceil((dWhole - dGuess) / 0.5)) - 1, nStep + 1, nLastStep);
    if (Fits(nStep)) {
      while (nStep > 0 && Fits(nStep - 1)) --nStep;
    } else {
      while (nStep < nLastStep && !Fits(nStep + 1)) ++nStep;
      if (nStep < nLastStep) ++nStep;
    }
  }
  if (nStep != nApplied) pTabs_->setFont(FontOf(nStep));  // the font of the step found
  if (pTabFontMemo_ != nullptr && nStep != nRemembered) {
    // Written once the first picture is on screen.
    const TabFontMemo* pMemo = pTabFontMemo_;
    vAfterFirstPaint([pMemo, strMemoKey, nStep] { pMemo->Remember(strMemoKey, nStep); });
  }
  QRect rectTabs = pTabs_->geometry();
  rectTabs.setWidth(std::min(std::max(rectTabsTemplate_.width(), pTabs_->sizeHint().width()),
                             std::max(nLimit, rectTabsTemplate_.width())));
  pTabs_->setGeometry(rectTabs);
  // The title and warning lines give way on the left, keeping their right
  // edge.
  for (QLabel* pLabel : {pTitleLabel_, pWarningLabel_}) {
    QRect rect = rectTitleTemplate_;
    rect.setLeft(std::max(rect.left(), rectTabs.right() + 4));
    pLabel->setGeometry(rect);
  }
}

std::string VantrelWindow::TabFitKey(int nLimit) const {
  // Everything the fit depends on: the tab bar's style, the font and the
  // face it resolves to, the screen's resolution, the width allowed, the
  // captions, and the toolkit that measures them.
  const QFont fontWhole = font();
  const QFontInfo info(fontWhole);
  std::vector<std::string> vParts = {
      "fit 1",
      CompactTabStyle::Key(),
      fontWhole.toString().toStdString(),
      info.family().toStdString() + " " + info.styleName().toStdString(),
      std::to_string(info.pixelSize()),
      std::to_string(logicalDpiY()),
      QString::number(devicePixelRatioF()).toStdString(),
      std::to_string(nLimit),
      qVersion(),
      std::to_string(pTabs_->count())};
  for (int i = 0; i < pTabs_->count(); ++i) vParts.push_back(pTabs_->tabText(i).toStdString());
  return MakeTabFontKey(vParts);
}

int32_t VantrelWindow::vGetCurTab() {
  return pTabs_->currentIndex();
}

void VantrelWindow::vShowTitleLabel(bool bShow) {
  pTitleLabel_->setVisible(bShow);
}

// ---------------------------------------------------------------------------
// Timers, menus, message boxes, dialogs.

void VantrelWindow::vSetTimer(uint32_t nId, uint32_t nMilliseconds) {
  QTimer*& pTimer = mapTimers_[nId];
  if (pTimer == nullptr) {
    pTimer = new QTimer(this);
    connect(pTimer, &QTimer::timeout, this, [this, nId] { Send(WM_TIMER, nId, 0); });
  }
  pTimer->start(static_cast<int>(nMilliseconds));
}

void VantrelWindow::vKillTimer(uint32_t nId) {
  auto it = mapTimers_.find(nId);
  if (it != mapTimers_.end()) it->second->stop();
}

uint32_t VantrelWindow::vTrackPopupMenu(const std::vector<VantrelMenuItem>& vItems) {
  QMenu menu(this);
  for (const VantrelMenuItem& item : vItems) {
    if (item.nCommand == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* pAction = menu.addAction(MenuText(item.strText));
    pAction->setData(item.nCommand);
  }
  QAction* pChosen = nullptr;
  if (rectMenuAnchor_) {
    // Opened from the keyboard: below the selected row from its middle, or
    // above it when the screen ends below.
    const QRect rectRow = *rectMenuAnchor_;
    const QSize size = menu.sizeHint();
    QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect rectAvail = pScreen ? pScreen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    QPoint pt(rectRow.left() + rectRow.width() / 2, rectRow.bottom() + 1);
    if (pt.y() + size.height() > rectAvail.bottom() + 1) pt.setY(rectRow.top() - size.height());
    pt.setX(std::min(pt.x(), rectAvail.right() + 1 - size.width()));
    pChosen = menu.exec(pt);
  } else {
    QPoint pt = QCursor::pos();
    pChosen = menu.exec(QPoint(pt.x(), pt.y() - menu.sizeHint().height()));
  }
  return pChosen != nullptr ? pChosen->data().toUInt() : 0;
}

void VantrelWindow::vReportFailure(int32_t nRow, const std::string& strTitle,
                                   const std::string& strText) {
  const QString strQTitle = QString::fromUtf8(strTitle.c_str());
  const QString strQText = QString::fromUtf8(strText.c_str());
  if (pTray_ != nullptr &&
      pTray_->ShowMessage(vGetWindowHandle(), kToolbarIconId, strQTitle, strQText, kReportShowMs))
    return;
  // No notification area: a tooltip at the row that goes by itself.
  auto* pView = CurrentList();
  QRect rectRow;
  if (nRow >= 0 && nRow < pView->model()->rowCount())
    rectRow = pView->visualRect(pView->model()->index(nRow, 0));
  QPoint pt = rectRow.isValid() ? pView->viewport()->mapToGlobal(rectRow.center())
                                : mapToGlobal(rect().center());
  QToolTip::showText(pt, strQTitle + QStringLiteral(": ") + strQText, pView->viewport(), QRect(),
                     kReportShowMs);
}

int32_t VantrelWindow::vMessageBox(const std::string& strText, const std::string& strCaption,
                                   uint32_t nStyle) {
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if ((nStyle & 0x000F) == MB_YESNOCANCEL)
    buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((nStyle & 0x00F0) == MB_ICONQUESTION)
    icon = QMessageBox::Question;
  else if ((nStyle & 0x00F0) == MB_ICONWARNING)
    icon = QMessageBox::Warning;
  QMessageBox box(icon, QString::fromUtf8(strCaption.c_str()), QString::fromUtf8(strText.c_str()),
                  buttons, nullptr);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (RunDialog(&box)) {
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Ok:
      return IDOK;
    default:
      return IDCANCEL;
  }
}

int32_t VantrelWindow::vRunItemDialog(VantrelItemFields* pFields) {
  CAddItem item;
  CAddItem::SetField(item.szItemPath, pFields->strPath);
  CAddItem::SetField(item.szItemTitle, pFields->strTitle);
  item.nItemType = static_cast<int16_t>(pFields->nType);
  AddItemDialog dialog(&item, this);
  if (RunDialog(&dialog) != QDialog::Accepted) return IDCANCEL;
  pFields->strPath = item.szItemPath;
  pFields->strTitle = item.szItemTitle;
  pFields->nType = item.nItemType;
  return IDOK;
}

int32_t VantrelWindow::vRunPropertiesDialog(VantrelPropertiesFields* pFields) {
  Properties props;
  props.nPosition = pFields->nPosition;
  props.bAnimate = pFields->bAnimate;
  props.nAutoHide = pFields->nAutoHide;
  props.bListView = pFields->bListView;
  props.bShowDesktopRecent = pFields->bShowDesktopRecent;
  PropertiesDialog dialog(&props, this);
  if (RunDialog(&dialog) != QDialog::Accepted) return IDCANCEL;
  pFields->nPosition = props.nPosition;
  pFields->bAnimate = props.bAnimate;
  pFields->nAutoHide = props.nAutoHide;
  pFields->bListView = props.bListView;
  pFields->bShowDesktopRecent = props.bShowDesktopRecent;
  return IDOK;
}

int VantrelWindow::RunDialog(QDialog* pDialog) {
  // The message box's size is known once it is laid out for showing.
  if (qobject_cast<QMessageBox*>(pDialog) != nullptr) pDialog->adjustSize();
  QScreen* pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect rectWork = pScreen ? pScreen->availableGeometry() : QRect();
  KeepDialogInside(pDialog, frameGeometry(), rectWork, FrameMargins());
  QPointer<QDialog> pOuter = pOpenDialog_;
  pOpenDialog_ = pDialog;
  const int nResult = pDialog->exec();
  pOpenDialog_ = pOuter;
  return nResult;
}

void VantrelWindow::vActivateDialog() {
  if (pOpenDialog_ == nullptr) return;
  pOpenDialog_->show();
  pOpenDialog_->raise();
  pOpenDialog_->activateWindow();
}

void VantrelWindow::vEndDialog(int32_t nResult) {
  // An open dialog is closed first: its loop runs inside the window's.
  if (pOpenDialog_ != nullptr) pOpenDialog_->reject();
  nResult_ = nResult;
  bEnded_ = true;
  for (auto& [nId, pTimer] : mapTimers_) pTimer->stop();
  hide();
  if (pLoop_ != nullptr) pLoop_->exit(0);
}

void VantrelWindow::vPostMessage(uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
  QMetaObject::invokeMethod(
      this, [this, nMsg, wParam, lParam] { Send(nMsg, wParam, lParam); }, Qt::QueuedConnection);
}

uintptr_t VantrelWindow::vGetWindowHandle() {
  return static_cast<uintptr_t>(winId());
}

// ---------------------------------------------------------------------------
// Qt events.

void VantrelWindow::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  // A change of state may change the decoration: ask for the frame again.
  if (pEvent->type() == QEvent::WindowStateChange) bFrameKnown_ = false;
  // The user restored the minimised (hidden) toolbar from the taskbar or
  // window list: the toolbar is shown again, as the tray click would.
  if (pEvent->type() == QEvent::WindowStateChange && bHiddenAsIconic_ && !isMinimized() &&
      isVisible()) {
    bHiddenAsIconic_ = false;
    if (pDlg_ != nullptr && pDlg_->_get_bVisible() == 0) Send(WM_COMMAND, kCmdHideShow, 0);
  }
}

void VantrelWindow::showEvent(QShowEvent* pEvent) {
  FitPendingTabs();
  QWidget::showEvent(pEvent);
}

void VantrelWindow::closeEvent(QCloseEvent* pEvent) {
  if (bEnded_) {
    pEvent->accept();
    return;
  }
  pEvent->ignore();
  Send(WM_CLOSE, 0, 0);
}

void VantrelWindow::mouseMoveEvent(QMouseEvent* pEvent) {
  QPoint pt = pEvent->position().toPoint();
  Send(WM_MOUSEMOVE, 0, MakePointParam(pt.x(), pt.y()));
}

void VantrelWindow::mousePressEvent(QMouseEvent* pEvent) {
  QPoint pt = pEvent->position().toPoint();
  if (pEvent->button() == Qt::LeftButton)
    Send(WM_LBUTTONDOWN, 1, MakePointParam(pt.x(), pt.y()));
  else if (pEvent->button() == Qt::RightButton)
    Send(WM_RBUTTONDOWN, 2, MakePointParam(pt.x(), pt.y()));
}

QPoint MinimizedIconOrigin(const QSize& sizeClient, int nIconSize) {
  return QPoint((sizeClient.width() - nIconSize + 1) / 2,
                (sizeClient.height() - nIconSize + 1) / 2);
}

void VantrelWindow::paintEvent(QPaintEvent*) {
  // The work that waits for the first picture runs once this paint has
  // reached the screen.
  if (!bPainted_) {
    bPainted_ = true;
    QTimer::singleShot(0, this, &VantrelWindow::RunAfterFirstPaint);
  }
  QPainter painter(this);
  if (isMinimized()) {
    const int nIconSize = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    const QPoint pt = MinimizedIconOrigin(size(), nIconSize);
    windowIcon().paint(&painter, QRect(pt, QSize(nIconSize, nIconSize)));
    return;
  }
  if (!bLogoLoaded_) {
    bLogoLoaded_ = true;
    pbmpLogo_ = LoadBitmapResource(kLogoBitmapId);
  }
  if (!pbmpLogo_) return;
  // The window's background under the logo, with the logo drawn over it
  // through the raster painter, then shown.
  const QColor background = palette().color(backgroundRole());
  std::shared_ptr<RasterBitmap> pbmpTarget =
      RasterBitmap::CreateColor(pbmpLogo_->width(), pbmpLogo_->height());
  if (!pbmpTarget) return;
  pbmpTarget->Fill(MakeColorRef(static_cast<uint8_t>(background.red()),
                                static_cast<uint8_t>(background.green()),
                                static_cast<uint8_t>(background.blue())));
  std::unique_ptr<RasterDC> pdc = RasterDC::CreateForBitmap(pbmpTarget);
  DrawBitmapTransparent(pdc.get(), pbmpLogo_, 0, 0, kLogoTransparent);
  painter.drawImage(kLogoLeft, kLogoTop, ImageFromRasterBitmap(*pbmpTarget));
}

void VantrelWindow::dragEnterEvent(QDragEnterEvent* pEvent) {
  const QMimeData* pData = pEvent->mimeData();
  if (pData != nullptr && pData->hasUrls()) {
    for (const QUrl& url : pData->urls()) {
      if (url.isLocalFile()) {
        pEvent->acceptProposedAction();
        return;
      }
    }
  }
  pEvent->ignore();
}

void VantrelWindow::dropEvent(QDropEvent* pEvent) {
  const QMimeData* pData = pEvent->mimeData();
  if (pData == nullptr || !pData->hasUrls()) return;
  VantrelDropFiles drop;
  for (const QUrl& url : pData->urls())
    if (url.isLocalFile()) drop.vPaths.push_back(url.toLocalFile().toStdString());
  pEvent->acceptProposedAction();
  Send(WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
}

bool VantrelWindow::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pEvent->type() == QEvent::ToolTip &&
      (pWatched == pIconList_->viewport() ||
       (pReportList_ != nullptr && pWatched == pReportList_->viewport()))) {
    auto* pHelp = static_cast<QHelpEvent*>(pEvent);
    VantrelToolTipTextW info;
    info.hdr = {static_cast<uintptr_t>(winId()), kIdcList, TTN_GETDISPINFOW};
    if (Send(WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&info)) != 0 && info.lpszText != nullptr)
      QToolTip::showText(pHelp->globalPos(), QString::fromUtf16(info.lpszText),
                         static_cast<QWidget*>(pWatched));
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

}  // namespace corvane::vantrel

#include "moc_vantrel_window.cpp"

// The Qt tool window in process (offscreen platform) over the real dialog
// logic and fake stores: layout in dialog units, the report view's columns,
// file drops and the close box.
#include "app/view/vantrel_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QMimeData>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <functional>

#include "../dlg/fakes.h"
#include "app/shell/artwork.h"
#include "app/shell/useshgetfileinfo.h"
#include "app/vantreldlg.h"

using namespace corvane::vantrel;

namespace {

// Builds the one QApplication that every test shares on the first call and returns it on each
// later call. The lambda sets QT_QPA_PLATFORM to offscreen before construction, because the
// platform is picked when the application is built. argc and argv are static because QApplication
// keeps using them for its whole life.
QApplication* App() {
  static int argc = 1;
  static char szName[] = "test_app_view";
  static char* argv[] = {szName, nullptr};
  static QApplication* pApp = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return pApp;
}

// Each test gets a fresh window and dialog. Both store arguments of the dialog are the same
// stores_ object, so whatever a test puts in stores_ is what the dialog reads.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() {
    App();
    pWindow_ = std::make_unique<VantrelWindow>();
    pDlg_ = std::make_unique<CVantrelDlg>(pWindow_.get(), &launcher_, &stores_, &stores_);
    // The window learns its dialog only after both exist. The destructor clears that pointer again
    // because pDlg_, declared last, is destroyed before pWindow_.
    pWindow_->_set_pDlg(pDlg_.get());
  }
  ~WindowTest() override { pWindow_->_set_pDlg(nullptr); }

  // launcher_ and stores_ are declared first, so they are built before, and destroyed after, the
  // dialog that points at them.
  FakeLauncher launcher_;
  FakeStores stores_;
  std::unique_ptr<VantrelWindow> pWindow_;
  std::unique_ptr<CVantrelDlg> pDlg_;
};

// Expected pixel sizes come from the window font's line height through DialogUnitsToPixelsY, so
// the checks hold for whatever font the offscreen platform gives.
TEST_F(WindowTest, LayoutFollowsDialogUnitsOfTheFont) {
  stores_.mapSettings["ExpertMode"] = 1;
  pDlg_->OnInitDialog();
  QFontMetrics fm(pWindow_->font());
  const int nBaseY = fm.height();
  // The desktop's UI font at its own size, not a fixed 8 points.
  EXPECT_EQ(pWindow_->font().pointSizeF(), QApplication::font().pointSizeF());
  EXPECT_EQ(pWindow_->height(), DialogUnitsToPixelsY(kDlgHeightDlu, nBaseY));
  auto* pList = pWindow_->findChild<QListWidget*>("iconList");
  ASSERT_NE(pList, nullptr);
  EXPECT_EQ(pList->y(), DialogUnitsToPixelsY(kListRectDlu.y, nBaseY));
  EXPECT_EQ(pList->height(), DialogUnitsToPixelsY(kListRectDlu.height, nBaseY));
  // The list spans the whole window width rather than a width in dialog units.
  EXPECT_EQ(pList->width(), pWindow_->width());
  auto* pTabs = pWindow_->findChild<QTabBar*>();
  ASSERT_NE(pTabs, nullptr);
  EXPECT_EQ(pTabs->count(), 3);
  EXPECT_EQ(pTabs->tabText(2), "Favorites");
  EXPECT_EQ(pWindow_->windowTitle(), "Lumora Toolbar");
  EXPECT_TRUE(pWindow_->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(WindowTest, MissingRowsGreyedAndFailedLaunchShowsAPassingTipWithoutATray) {
  stores_.vLists[0] = {"/gone/tool|Gone", "/opt/a/calc.exe|Calc"};
  stores_.setMissing = {"/gone/tool"};
  launcher_.nShellOpenResult = 2;
  pDlg_->OnInitDialog();
  pWindow_->show();
  auto* pIcons = pWindow_->findChild<QListWidget*>("iconList");
  ASSERT_TRUE(pIcons);
  // The expected order sorts by shown text, so "Calc" comes first and the missing row, though
  // listed first in the store, is row 1.
  ASSERT_EQ(pIcons->count(), 2);
  // Rows: Calc, Gone.
  const QColor greyed = pWindow_->palette().color(QPalette::Disabled, QPalette::Text);
  EXPECT_EQ(pIcons->item(1)->foreground().color(), greyed);
  // A present row has no foreground brush set and keeps the view's normal text colour; only the
  // missing row gets the disabled colour.
  EXPECT_EQ(pIcons->item(0)->foreground().style(), Qt::NoBrush);
  // The greyed row stays selectable so the user can still pick and remove it.
  EXPECT_TRUE(pIcons->item(1)->flags() & Qt::ItemIsSelectable) << "still removable";

  pIcons->item(1)->setSelected(true);
  // Opening goes through the dialog's command, which reads the window's selection. The launcher
  // receives the row's path, not its title.
  pDlg_->SendMessage(WM_COMMAND, kCmdOpen, 0);
  EXPECT_EQ(launcher_.vOpens, std::vector<std::string>{"/gone/tool"});
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Lumora Toolbar: Could not open /gone/tool (not found)");
  EXPECT_TRUE(pWindow_->isVisible()) << "the toolbar goes on";
  // No modal widget is open: the failure shows only as the tooltip, and the toolbar keeps running.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Hides the tip so it does not carry into later tests that share the QApplication.
  QToolTip::hideText();

  // The report view greys the same row.
  pDlg_->SendMessage(WM_COMMAND, kCmdSwitchView, 0);
  auto* pReport = pWindow_->findChild<QTreeWidget*>("reportList");
  ASSERT_TRUE(pReport);
  ASSERT_EQ(pReport->topLevelItemCount(), 2);
  EXPECT_EQ(pReport->topLevelItem(1)->foreground(1).color(), greyed);
  EXPECT_EQ(pReport->topLevelItem(0)->foreground(1).style(), Qt::NoBrush);
}

TEST_F(WindowTest, RowsAndReportColumns) {
  stores_.mapSettings["ExpertMode"] = 1;
  // The second entry has no "|title", so its path is its shown text. Since ':' sorts before 'a',
  // "C:\\Docs\\a.txt" lands above "Calculator".
  stores_.vLists[0] = {"C:\\Tools\\calc.exe|Calculator", "C:\\Docs\\a.txt"};
  pDlg_->OnInitDialog();
  auto* pIcons = pWindow_->findChild<QListWidget*>("iconList");
  ASSERT_TRUE(pIcons);
  ASSERT_EQ(pIcons->count(), 2);
  EXPECT_EQ(pIcons->item(0)->text(), "C:\\Docs\\a.txt");
  EXPECT_EQ(pIcons->item(1)->text(), "Calculator");
  // The report view is made when first shown, with the columns and rows
  // given before.
  EXPECT_EQ(pWindow_->findChild<QTreeWidget*>("reportList"), nullptr);

  pDlg_->SendMessage(WM_COMMAND, kCmdSwitchView, 0);
  auto* pReport = pWindow_->findChild<QTreeWidget*>("reportList");
  ASSERT_TRUE(pReport);
  EXPECT_FALSE(pReport->isHidden());
  EXPECT_TRUE(pIcons->isHidden());
  ASSERT_EQ(pReport->columnCount(), 2);
  EXPECT_EQ(pReport->headerItem()->text(0), "Title");
  EXPECT_EQ(pReport->headerItem()->text(1), "Application");
  // The column widths are checked as plain pixels, 220 and 500, not as dialog units.
  EXPECT_EQ(pReport->header()->sectionSize(0), 220);
  EXPECT_EQ(pReport->header()->sectionSize(1), 500);
  ASSERT_EQ(pReport->topLevelItemCount(), 2);
  // Column 1 holds the row's application path. The rows follow the icon list's order, so row 1 is
  // Calculator.
  EXPECT_EQ(pReport->topLevelItem(1)->text(1), "C:\\Tools\\calc.exe");

  // The selection the dialog reads follows the visible view.
  pReport->setCurrentItem(pReport->topLevelItem(1));
  // While the report view is visible, vGetNextSelectedRow reads its current item, which gives 1
  // here.
  EXPECT_EQ(pWindow_->vGetNextSelectedRow(), 1);

  // Once made, it follows the list: another tab's rows replace these.
  stores_.vLists[1] = {"/usr/bin/tool|/home/u/plan.txt"};
  // The second tab's list is put into stores_ before switching, so the switch has rows to load
  // into both views.
  pWindow_->findChild<QTabBar*>()->setCurrentIndex(1);
  ASSERT_EQ(pReport->topLevelItemCount(), 1);
  EXPECT_EQ(pReport->topLevelItem(0)->text(1), "/usr/bin/tool");
  EXPECT_EQ(pIcons->count(), 1);
  // Back to icons and to the report again: the same view, still filled.
  pDlg_->SendMessage(WM_COMMAND, kCmdSwitchView, 0);
  EXPECT_TRUE(pReport->isHidden());
  EXPECT_FALSE(pIcons->isHidden());
  pDlg_->SendMessage(WM_COMMAND, kCmdSwitchView, 0);
  // Switching back to the report reuses the one tree widget made earlier instead of building
  // another.
  EXPECT_EQ(pWindow_->findChildren<QTreeWidget*>().size(), 1);
  EXPECT_EQ(pReport->topLevelItemCount(), 1);
}

// Of the three dropped URLs, the expected favorites hold only the two local files: the https one
// is left out, "%20" comes back as a blank, and the non-ASCII name survives as UTF-8. Index 2 of
// the store is the list of the "Favorites" tab.
TEST_F(WindowTest, DroppedUriListAddsLocalPathsAsFavorites) {
  pDlg_->OnInitDialog();
  pWindow_->show();
  QMimeData data;
  data.setUrls({QUrl("file:///tmp/with%20blank.txt"), QUrl("https://example.com/page"),
                QUrl::fromLocalFile(QString::fromUtf8("/home/u/Müller.pdf"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pWindow_.get(), &enter);
  // The drag-enter must be accepted before the drop is sent, as it would be in a real drag.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pWindow_.get(), &drop);
  EXPECT_EQ(stores_.vLists[2],
            (std::vector<std::string>{"/home/u/Müller.pdf", "/tmp/with blank.txt"}));
}

TEST_F(WindowTest, CloseBoxHidesWithoutEnding) {
  pDlg_->OnInitDialog();
  pWindow_->show();
  ASSERT_TRUE(pWindow_->isVisible());
  pWindow_->close();
  EXPECT_FALSE(pWindow_->isVisible());
  // close() only hides the window and marks the dialog not visible; the dialog itself goes on.
  EXPECT_EQ(pDlg_->_get_bVisible(), 0);
  // Escape's command ends the dialog; a later close then goes through.
  pWindow_->vPostMessage(WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(pWindow_->Exec(), IDCANCEL);
}

// Renders the icon at the large size in one fixed pixel format so that two icons compare pixel for
// pixel with QImage equality.
QImage IconImage(const QIcon& icon) {
  return icon.pixmap(kLargeIconSize, kLargeIconSize)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32);
}

// Processes events until fn() holds or two seconds pass.
bool WaitFor(const std::function<bool()>& fn) {
  // Each round processes events for up to 10 ms and then delivers posted events. The final fn()
  // call still reports a condition met in the last round.
  for (int i = 0; i < 200 && !fn(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
  }
  return fn();
}

TEST_F(WindowTest, RowIconsAndDeferredWorkWaitForTheFirstPaint) {
  // A kind of file no other test of this program shows: its theme icon is
  // not looked up yet.
  CUseShGetFileInfo shell;
  SystemImageList* pList = shell.GetSystemImageList(false);
  const int32_t nIndex = shell.GetFileIconIndex("/music/song.flac", false);
  // The index must be new, neither the generic one nor already resolved, or the test would show
  // nothing about holding back the lookup.
  ASSERT_NE(nIndex, kGenericFileIconIndex);
  ASSERT_FALSE(pList->IsResolved(nIndex));
  std::vector<std::string> vRan;
  // The two callbacks are queued before any paint and are expected to run in the order they were
  // queued.
  pWindow_->vAfterFirstPaint([&] { vRan.push_back("first"); });
  pWindow_->vAfterFirstPaint([&] { vRan.push_back("second"); });
  VantrelRow row;
  row.strTitle = "Song";
  row.nIcon = nIndex;
  pWindow_->vInsertRow(0, row);
  auto* pIcons = pWindow_->findChild<QListWidget*>("iconList");
  ASSERT_NE(pIcons, nullptr);
  // Before the first picture: a stand-in, and the theme was not asked.
  EXPECT_FALSE(pList->IsResolved(nIndex));
  EXPECT_EQ(IconImage(pIcons->item(0)->icon()), IconImage(GenericFileIcon()));
  EXPECT_TRUE(vRan.empty());
  EXPECT_FALSE(pWindow_->_get_bAfterPaintRun());

  pWindow_->show();
  // Drives the event loop until the window reports that its after-paint work has run.
  ASSERT_TRUE(WaitFor([&] { return pWindow_->_get_bAfterPaintRun(); }));
  EXPECT_EQ(vRan, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(pList->IsResolved(nIndex));
  EXPECT_EQ(IconImage(pIcons->item(0)->icon()), IconImage(pList->Icon(nIndex)));
  // Rows and work that come later are not held back.
  pWindow_->vAfterFirstPaint([&] { vRan.push_back("third"); });
  // After the first paint, vAfterFirstPaint runs the callback within the call itself, so vRan
  // already holds 3 entries.
  EXPECT_EQ(vRan.size(), 3u);
  const int32_t nLater = shell.GetFileIconIndex("/music/tune.opus", false);
  row.nIcon = nLater;
  pWindow_->vInsertRow(0, row);
  // A row inserted after the first paint has its icon resolved during vInsertRow.
  EXPECT_TRUE(pList->IsResolved(nLater));
}

TEST_F(WindowTest, AHiddenWindowRunsItsDeferredWorkAsTheLoopStarts) {
  bool bRan = false;
  bool bRanInLoop = false;
  pWindow_->vAfterFirstPaint([&] { bRan = true; });
  // Never shown, so never painted.
  QTimer::singleShot(50, pWindow_.get(), [&] {
    bRanInLoop = bRan;
    pWindow_->vEndDialog(7);
  });
  EXPECT_EQ(pWindow_->Exec(), 7);
  EXPECT_TRUE(bRanInLoop);
}

TEST_F(WindowTest, GeometryIsTheOuterRectangleAndNeverEmpty) {
  pDlg_->OnInitDialog();
  // Offscreen there is no frame: outer and client rectangles agree.
  pWindow_->vSetWindowPos({100, 120, 450, 140});
  EXPECT_EQ(pWindow_->vGetWindowRect(), (VantrelRect{100, 120, 450, 140}));
  EXPECT_TRUE(pWindow_->isVisible());
  // A zero-sized move keeps x at 949, but the window keeps at least 1 by 1 pixels.
  pWindow_->vMoveWindow({949, 728, 0, 0});
  const VantrelRect r = pWindow_->vGetWindowRect();
  EXPECT_EQ(r.x, 949);
  EXPECT_GE(r.width, 1);
  EXPECT_GE(r.height, 1);
  // The monitors are Qt's screens with their work areas.
  std::vector<VantrelMonitor> v = pWindow_->vGetMonitors();
  ASSERT_FALSE(v.empty());
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  // The first monitor is expected to be the primary screen with its full geometry.
  EXPECT_EQ(v[0].rectMonitor, (VantrelRect{g.x(), g.y(), g.width(), g.height()}));
}

// Gives the window a distinct colour, grabs it, and compares each logo pixel placed at kLogoLeft,
// kLogoTop. Pixels of the one checked colour must show the background, and all others must show
// the logo's own RGB.
TEST_F(WindowTest, LogoIsPaintedWithItsColourTransparent) {
  pDlg_->OnInitDialog();
  QPalette palette = pWindow_->palette();
  palette.setColor(QPalette::Window, QColor(10, 20, 30));
  pWindow_->setPalette(palette);
  pWindow_->vSetWindowPos({0, 0, 420, 120});
  const QImage shot = pWindow_->grab().toImage();
  const QImage logo = LoadBitmapImage(kLogoBitmapId);
  ASSERT_FALSE(logo.isNull());
  const QColor background = pWindow_->palette().color(pWindow_->backgroundRole());
  int nTransparent = 0, nOpaque = 0;
  for (int y = 0; y < logo.height(); ++y) {
    for (int x = 0; x < logo.width(); ++x) {
      const int sx = kLogoLeft + x, sy = kLogoTop + y;
      // Logo pixels that fall outside the grabbed image are skipped.
      if (sx >= shot.width() || sy >= shot.height()) continue;
      const QRgb rgbLogo = logo.pixel(x, y);
      const QRgb rgbShown = shot.pixel(sx, sy);
      if (qRed(rgbLogo) == 212 && qGreen(rgbLogo) == 208 && qBlue(rgbLogo) == 199) {
        ++nTransparent;
        EXPECT_EQ(QColor(rgbShown), background) << x << "," << y;
      } else {
        ++nOpaque;
        // Masking with 0xFFFFFF drops alpha, so only RGB is compared.
        EXPECT_EQ(rgbShown & 0xFFFFFF, rgbLogo & 0xFFFFFF) << x << "," << y;
      }
    }
  }
  // The minimum counts make sure both kinds of pixel were actually checked, so neither branch
  // passes with nothing compared.
  EXPECT_GT(nTransparent, 100);
  EXPECT_GT(nOpaque, 50);
}

}  // namespace

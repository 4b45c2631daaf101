// The two dialogs in process (offscreen platform), driven with QTest: the
// keypad of position buttons and the item fields' byte limit; plus the
// rules of their data classes and the window's painting helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "../dlg/fakes.h"
#include "app/additem.h"
#include "app/properties.h"
#include "app/vantreldlg.h"
#include "app/view/tab_font_memo.h"
#include "app/view/vantrel_dialogs.h"
#include "app/view/vantrel_window.h"
#include "scoped_env.h"

using namespace corvane::vantrel;

namespace {

QApplication* App() {
  static int argc = 1;
  static char szName[] = "test_app_dialogs";
  static char* argv[] = {szName, nullptr};
  static QApplication* pApp = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return pApp;
}

class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest() { App(); }
};

// The codes whose buttons are checked, in code order.
std::vector<int> CheckedCodes(const PropertiesDialog& dialog) {
  std::vector<int> v;
  for (int i = 1; i <= 9; ++i)
    if (dialog.PositionButtonOf(i)->isChecked()) v.push_back(i);
  return v;
}

void Click(QWidget* pWidget) {
  ASSERT_NE(pWidget, nullptr);
  QTest::mouseClick(pWidget, Qt::LeftButton, Qt::NoModifier, QPoint(4, pWidget->height() / 2));
}

// ---------------------------------------------------------------------------
// Properties.

TEST(PropertiesTest, CheckPositionAndOk) {
  Properties props;
  props.nPosition = 3;
  props.OnInitDialog();
  EXPECT_TRUE(props.IsChecked(3));
  props.OnCommand(1045);  // Top
  props.OnCommand(1047);  // Left
  props.OnCommand(1);     // not a position button
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(props.IsChecked(i), i == 4) << i;
  props.OnOK();
  EXPECT_EQ(props.nPosition, 4);
  props.CheckPosition(0);
  props.OnOK();
  EXPECT_EQ(props.nPosition, 0);
  EXPECT_FALSE(props.IsChecked(10));
  // The buttons' codes follow the keypad.
  EXPECT_EQ(PositionCodeOfButton(1044), 7);
  EXPECT_EQ(PositionCodeOfButton(1048), 5);
  EXPECT_EQ(PositionCodeOfButton(1052), 3);
  EXPECT_EQ(PositionCodeOfButton(1053), 0);
}

TEST_F(DialogsTest, PropertiesKeypadFromTheTemplate) {
  Properties props;
  props.nPosition = 3;
  PropertiesDialog dialog(&props);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Corvane Toolbar Properties");
  int32_t nBaseX = 0, nBaseY = 0;
  FontBaseUnits(dialog.font(), &nBaseX, &nBaseY);
  // The desktop's UI font at its own size, not a fixed 8 points.
  EXPECT_EQ(dialog.font().pointSizeF(), QApplication::font().pointSizeF());
  EXPECT_EQ(dialog.width(), DialogUnitsToPixelsX(195, nBaseX));
  // The template's 127 units and a line for the desktop documents' check box.
  EXPECT_EQ(dialog.height(), DialogUnitsToPixelsY(138, nBaseY));
  // Laid out like a numeric keypad: 7 8 9 over 4 5 6 over 1 2 3.
  auto* p7 = dialog.PositionButtonOf(7);
  auto* p5 = dialog.PositionButtonOf(5);
  auto* p3 = dialog.PositionButtonOf(3);
  EXPECT_EQ(p7->text(), "Up-Left");
  EXPECT_EQ(p3->text(), "Dn-Right");
  EXPECT_EQ(p7->objectName(), "1044");
  EXPECT_LT(p7->x(), p5->x());
  EXPECT_LT(p5->x(), p3->x());
  EXPECT_LT(p7->y(), p5->y());
  EXPECT_LT(p5->y(), p3->y());
  EXPECT_EQ(p7->geometry(),
            QRect(DialogUnitsToPixelsX(34, nBaseX), DialogUnitsToPixelsY(21, nBaseY),
                  DialogUnitsToPixelsX(39, nBaseX), DialogUnitsToPixelsY(10, nBaseY)));
  auto* pGroup = dialog.findChild<QGroupBox*>();
  ASSERT_NE(pGroup, nullptr);
  EXPECT_EQ(pGroup->title(), "Toolbar Position");
  EXPECT_TRUE(pGroup->geometry().contains(p7->geometry()));
  EXPECT_TRUE(pGroup->geometry().contains(p3->geometry()));
  auto* pOk = dialog.findChild<QPushButton*>("1");
  ASSERT_NE(pOk, nullptr);
  EXPECT_EQ(pOk->text(), "OK");
  EXPECT_TRUE(pOk->isDefault());
  EXPECT_EQ(dialog.findChild<QPushButton*>("2")->text(), "Cancel");
  // Opened at position 3: only "Dn-Right" is checked.
  EXPECT_EQ(CheckedCodes(dialog), std::vector<int>{3});
}

TEST_F(DialogsTest, PropertiesTopThenLeftThenOkReturns4) {
  Properties props;
  props.nPosition = 3;
  props.bAnimate = 1;
  props.nAutoHide = 1;
  props.bListView = 1;
  PropertiesDialog dialog(&props);
  dialog.show();
  Click(dialog.PositionButtonOf(8));
  EXPECT_EQ(CheckedCodes(dialog), std::vector<int>{8});
  Click(dialog.PositionButtonOf(4));
  EXPECT_EQ(CheckedCodes(dialog), std::vector<int>{4});
  // A second click on the checked button keeps it checked.
  Click(dialog.PositionButtonOf(4));
  EXPECT_EQ(CheckedCodes(dialog), std::vector<int>{4});
  Click(dialog.findChild<QPushButton*>("1"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(props.nPosition, 4);
  EXPECT_EQ(props.bAnimate, 1);
  EXPECT_EQ(props.nAutoHide, 1);
  EXPECT_EQ(props.bListView, 1);
}

TEST_F(DialogsTest, PropertiesCodeOutsideTheKeypadChecksNothingOkGives0) {
  for (int16_t nCode : {0, 10, -1}) {
    Properties props;
    props.nPosition = nCode;
    PropertiesDialog dialog(&props);
    dialog.show();
    EXPECT_TRUE(CheckedCodes(dialog).empty()) << nCode;
    Click(dialog.findChild<QPushButton*>("1"));
    EXPECT_EQ(props.nPosition, 0) << nCode;
  }
}

TEST_F(DialogsTest, PropertiesCancelCopiesNothingBack) {
  Properties props;
  props.nPosition = 6;
  PropertiesDialog dialog(&props);
  dialog.show();
  Click(dialog.PositionButtonOf(1));
  Click(dialog.findChild<QPushButton*>("2"));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(props.nPosition, 6);
}

TEST_F(DialogsTest, PropertiesDesktopRecentCheckBoxTurnsOverAndOkReturnsIt) {
  struct Case {
    int16_t bIn;       // the setting when the dialog opens
    int nClicks;       // clicks on the check box
    uint32_t nButton;  // OK (1) or Cancel (2)
    int16_t bOut;      // the setting afterwards
  } cases[] = {
      {1, 0, IDOK, 1}, {1, 1, IDOK, 0}, {0, 1, IDOK, 1}, {0, 2, IDOK, 0}, {1, 1, IDCANCEL, 1}};
  for (const Case& c : cases) {
    Properties props;
    props.nPosition = 3;
    props.bShowDesktopRecent = c.bIn;
    PropertiesDialog dialog(&props);
    dialog.show();
    QCheckBox* pBox = dialog.findChild<QCheckBox*>("1053");
    ASSERT_EQ(pBox, dialog.DesktopRecentBox());
    ASSERT_NE(pBox, nullptr);
    EXPECT_EQ(pBox->text(), "Show the desktop's recent documents");
    EXPECT_EQ(pBox->isChecked(), c.bIn != 0);
    // Below OK and Cancel, inside the dialog.
    EXPECT_GT(pBox->y(), dialog.findChild<QPushButton*>("1")->geometry().bottom());
    EXPECT_LE(pBox->geometry().bottom(), dialog.height());
    for (int i = 0; i < c.nClicks; ++i) Click(pBox);
    Click(dialog.findChild<QPushButton*>(QString::number(c.nButton)));
    EXPECT_EQ(props.bShowDesktopRecent, c.bOut) << c.bIn << " " << c.nClicks << " " << c.nButton;
    EXPECT_EQ(props.nPosition, 3);
  }
}

TEST_F(DialogsTest, WindowRunsThePropertiesDialogAndCentreWithAutoHideStores2) {
  FakeLauncher launcher;
  FakeStores stores;
  stores.mapSettings["AutoHide"] = 1;
  VantrelWindow window;
  CVantrelDlg dlg(&window, &launcher, &stores, &stores);
  window._set_pDlg(&dlg);
  dlg.OnInitDialog();
  // Clicks "Center", then OK, once the modal dialog is up.
  QTimer::singleShot(0, [] {
    auto* pDialog = qobject_cast<PropertiesDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(pDialog, nullptr);
    Click(pDialog->PositionButtonOf(5));
    Click(pDialog->findChild<QPushButton*>("1"));
  });
  dlg.SendMessage(WM_COMMAND, kCmdProperties, 0);
  EXPECT_EQ(dlg._get_nPosition(), 2);
  EXPECT_EQ(stores.mapSettings["Position"], 2);
  window._set_pDlg(nullptr);
}

// ---------------------------------------------------------------------------
// Item properties.

TEST(CutUtf8Test, NeverSplitsACharacter) {
  const std::string s2 = "\xC3\xA9";          // é
  const std::string s3 = "\xE2\x82\xAC";      // €
  const std::string s4 = "\xF0\x9F\x98\x80";  // 😀
  struct Case {
    std::string strIn;
    size_t nMax;
    std::string strOut;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"a" + s2, 2, "a"},
      {"a" + s2, 3, "a" + s2},
      {s3 + s3, 4, s3},
      {s3 + s3, 5, s3},
      {s3 + s3, 6, s3 + s3},
      {"ab" + s4, 5, "ab"},
      {"ab" + s4, 6, "ab" + s4},
      {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},  // stray bytes count one each
      {"a\xC3", 1, "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutUtf8(c.strIn, c.nMax), c.strOut) << c.strIn;
}

TEST(CAddItemTest, FieldsHoldAtMost254Bytes) {
  CAddItem item;
  EXPECT_EQ(item.nItemType, 2);
  EXPECT_STREQ(item.szItemPath, "");
  item.OnOK(std::string(300, 'p'), "T");
  EXPECT_EQ(std::string(item.szItemPath), std::string(254, 'p'));
  EXPECT_STREQ(item.szItemTitle, "T");
  // 253 ASCII bytes then a two-byte character: it does not fit whole.
  item.OnOK(std::string(253, 'x') + "\xC3\xA9", "");
  EXPECT_EQ(std::string(item.szItemPath), std::string(253, 'x'));
}

TEST_F(DialogsTest, ItemDialogFromTheTemplate) {
  CAddItem item;
  CAddItem::SetField(item.szItemPath, "C:\\Tools\\calc.exe");
  CAddItem::SetField(item.szItemTitle, "Calculator");
  AddItemDialog dialog(&item);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Item Properties");
  int32_t nBaseX = 0, nBaseY = 0;
  FontBaseUnits(dialog.font(), &nBaseX, &nBaseY);
  EXPECT_EQ(dialog.width(), DialogUnitsToPixelsX(252, nBaseX));
  EXPECT_EQ(dialog.height(), DialogUnitsToPixelsY(100, nBaseY));
  EXPECT_EQ(dialog.PathEdit()->objectName(), "1033");
  EXPECT_EQ(dialog.TitleEdit()->objectName(), "1034");
  EXPECT_EQ(dialog.PathEdit()->text(), "C:\\Tools\\calc.exe");
  EXPECT_EQ(dialog.TitleEdit()->text(), "Calculator");
  EXPECT_LT(dialog.PathEdit()->y(), dialog.TitleEdit()->y());
  QStringList labels;
  for (QLabel* pLabel : dialog.findChildren<QLabel*>()) labels << pLabel->text();
  EXPECT_TRUE(labels.contains("Item Path"));
  EXPECT_TRUE(labels.contains("Item Title"));
}

TEST_F(DialogsTest, ItemDialogOkCutsAt254BytesWithoutSplittingACharacter) {
  CAddItem item;
  item.nItemType = 1;
  AddItemDialog dialog(&item);
  dialog.show();
  // 300 typed characters: typing stops at the field's size.
  QTest::keyClicks(dialog.PathEdit(), QString(300, QLatin1Char('a')));
  EXPECT_EQ(dialog.PathEdit()->text().size(), 254);
  // 200 two-byte characters are 400 bytes: 127 whole ones fit.
  dialog.TitleEdit()->setText(QString(200, QChar(0xE9)));
  Click(dialog.findChild<QPushButton*>("1"));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(std::string(item.szItemPath), std::string(254, 'a'));
  std::string strTitle = item.szItemTitle;
  EXPECT_EQ(strTitle.size(), 254u);
  EXPECT_EQ(QString::fromUtf8(strTitle.c_str()), QString(127, QChar(0xE9)));
  EXPECT_EQ(item.nItemType, 1);
}

TEST(CheckItemTest, PathNeededAndEntryWithinTheListLimit) {
  struct Case {
    std::string strPath;
    std::string strTitle;
    ItemProblem problem;
    size_t cbEntry;
  };
  const Case aCases[] = {
      {"", "", kItemNoPath, 0},
      {"", "Title only", kItemNoPath, 11},
      {"/usr/bin/gimp", "", kItemFine, 13},
      {"/usr/bin/gimp", "GIMP", kItemFine, 18},
      {std::string(255, 'a'), "", kItemFine, 254},  // cut to the field first
      {std::string(200, 'a'), std::string(54, 'b'), kItemFine, 255},
      {std::string(200, 'a'), std::string(55, 'b'), kItemTooLong, 256},
      {std::string(254, 'a'), std::string(254, 'b'), kItemTooLong, 509},
  };
  for (const Case& c : aCases) {
    size_t cbEntry = 0;
    EXPECT_EQ(CheckItem(c.strPath, c.strTitle, &cbEntry), c.problem) << c.strPath.size();
    EXPECT_EQ(cbEntry, c.cbEntry) << c.strPath.size();
  }
}

TEST_F(DialogsTest, ItemDialogOkStaysDisabledWhileThePathIsEmpty) {
  CAddItem empty;
  AddItemDialog dialog(&empty);
  dialog.show();
  auto* pOk = dialog.findChild<QPushButton*>("1");
  ASSERT_NE(pOk, nullptr);
  EXPECT_FALSE(pOk->isEnabled());
  QTest::keyClicks(dialog.TitleEdit(), "A title");
  EXPECT_FALSE(pOk->isEnabled());
  // Enter in an edit does not end the dialog with an empty path either.
  QTest::keyClick(dialog.TitleEdit(), Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_STREQ(empty.szItemPath, "");
  QTest::keyClicks(dialog.PathEdit(), "/usr/bin/xterm");
  EXPECT_TRUE(pOk->isEnabled());
  dialog.PathEdit()->clear();
  EXPECT_FALSE(pOk->isEnabled());
  dialog.PathEdit()->setText("/usr/bin/xterm");
  Click(pOk);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_STREQ(empty.szItemPath, "/usr/bin/xterm");
  EXPECT_STREQ(empty.szItemTitle, "A title");
}

TEST_F(DialogsTest, ItemDialogSaysWhenTheEntryIsTooLongToStore) {
  CAddItem item;
  AddItemDialog dialog(&item);
  dialog.show();
  const int nPlainHeight = dialog.height();
  ASSERT_NE(dialog.WarningLabel(), nullptr);
  EXPECT_FALSE(dialog.WarningLabel()->isVisible());
  dialog.PathEdit()->setText(QString(200, QLatin1Char('a')));
  dialog.TitleEdit()->setText(QString(60, QLatin1Char('b')));
  EXPECT_TRUE(dialog.WarningLabel()->isVisible());
  EXPECT_TRUE(dialog.WarningLabel()->text().contains("261 bytes"))
      << dialog.WarningLabel()->text().toStdString();
  EXPECT_TRUE(dialog.WarningLabel()->text().contains("255"));
  EXPECT_GT(dialog.height(), nPlainHeight);
  EXPECT_GE(dialog.height(), dialog.WarningLabel()->geometry().bottom());
  dialog.TitleEdit()->setText(QString(54, QLatin1Char('b')));
  EXPECT_FALSE(dialog.WarningLabel()->isVisible());
  EXPECT_EQ(dialog.height(), nPlainHeight);
}

// The warning is shown whole: it wraps at the dialog's width and the
// dialog grows to hold every line of it.
TEST_F(DialogsTest, ItemDialogWarningWrapsAndIsShownWhole) {
  CAddItem item;
  AddItemDialog dialog(&item);
  dialog.show();
  dialog.PathEdit()->setText(QString(250, QLatin1Char('a')));
  dialog.TitleEdit()->setText(QString(100, QLatin1Char('b')));
  QLabel* pWarning = dialog.WarningLabel();
  ASSERT_TRUE(pWarning->isVisible());
  const QFontMetrics fm(pWarning->font());
  ASSERT_GT(fm.horizontalAdvance(pWarning->text()), pWarning->width())
      << "the text is longer than one line";
  const QRect rectNeeded = fm.boundingRect(QRect(0, 0, pWarning->width(), 10000),
                                           Qt::TextWordWrap | Qt::AlignLeft, pWarning->text());
  EXPECT_GE(pWarning->height(), rectNeeded.height()) << pWarning->text().toStdString();
  EXPECT_LE(pWarning->geometry().bottom(), dialog.height());
  EXPECT_LE(pWarning->geometry().right(), dialog.width());
}

TEST(DialogPlacementTest, FitFrameInsideMovesNeverResizes) {
  const QRect work(0, 0, 1280, 1000);
  struct Case {
    QRect frame;
    QRect want;
  } cases[] = {
      {{100, 100, 400, 300}, {100, 100, 400, 300}},   // inside: stays
      {{1100, 900, 400, 300}, {880, 700, 400, 300}},  // bottom right corner
      {{-50, -20, 400, 300}, {0, 0, 400, 300}},       // top left
      {{1000, 50, 2000, 300}, {0, 50, 2000, 300}},    // wider than the area
      {{10, 900, 400, 1200}, {10, 0, 400, 1200}},     // higher than the area
  };
  for (const Case& c : cases) EXPECT_EQ(FitFrameInside(c.frame, work), c.want) << c.frame.x();
  EXPECT_EQ(FitFrameInside(QRect(5, 5, 10, 10), QRect()), QRect(5, 5, 10, 10));
}

// A dialog opened from a toolbar in the bottom right corner opens inside
// the screen's work area; a second dialog command while it is open brings
// it to the front instead of opening another.
TEST_F(DialogsTest, WindowDialogsOpenInsideTheWorkAreaOneAtATime) {
  FakeLauncher launcher;
  FakeStores stores;
  stores.mapSettings["ExpertMode"] = 1;
  VantrelWindow window;
  CVantrelDlg dlg(&window, &launcher, &stores, &stores);
  window._set_pDlg(&dlg);
  dlg.OnInitDialog();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  window.vSetWindowPos({work.right() + 1 - 420, work.bottom() + 1 - 140, 420, 140});
  bool bChecked = false;
  QTimer::singleShot(0, [&] {
    auto* pDialog = qobject_cast<AddItemDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(pDialog, nullptr);
    EXPECT_TRUE(work.contains(pDialog->frameGeometry())) << pDialog->x() << "," << pDialog->y();
    // It grows with its warning and stays inside.
    pDialog->PathEdit()->setText(QString(254, QLatin1Char('a')));
    pDialog->TitleEdit()->setText(QString(100, QLatin1Char('b')));
    EXPECT_TRUE(work.contains(pDialog->frameGeometry()))
        << pDialog->y() << "+" << pDialog->height();
    for (uint32_t nId : {kCmdProperties, kCmdAddEntry, kCmdExit})
      dlg.SendMessage(WM_COMMAND, nId, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), pDialog);
    int nDialogs = 0;
    for (QWidget* pTop : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(pTop) != nullptr && pTop->isVisible()) ++nDialogs;
    EXPECT_EQ(nDialogs, 1);
    bChecked = true;
    pDialog->reject();
  });
  dlg.SendMessage(WM_COMMAND, kCmdAddEntry, 0);
  EXPECT_TRUE(bChecked);
  EXPECT_TRUE(stores.vLists[kListFavorites].empty());
  window._set_pDlg(nullptr);
}

TEST_F(DialogsTest, ItemDialogCancelLeavesTheCallersValues) {
  CAddItem item;
  CAddItem::SetField(item.szItemPath, "/usr/bin/gimp");
  CAddItem::SetField(item.szItemTitle, "GIMP");
  AddItemDialog dialog(&item);
  dialog.show();
  QTest::keyClicks(dialog.PathEdit(), "changed");
  dialog.TitleEdit()->clear();
  Click(dialog.findChild<QPushButton*>("2"));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_STREQ(item.szItemPath, "/usr/bin/gimp");
  EXPECT_STREQ(item.szItemTitle, "GIMP");
}

TEST_F(DialogsTest, WindowEditCommandUsesTheItemDialog) {
  FakeLauncher launcher;
  FakeStores stores;
  stores.vLists[0] = {"/usr/bin/calc.exe|Calc"};
  VantrelWindow window;
  CVantrelDlg dlg(&window, &launcher, &stores, &stores);
  window._set_pDlg(&dlg);
  dlg.OnInitDialog();
  window.show();
  auto* pList = window.findChild<QAbstractItemView*>("iconList");
  ASSERT_NE(pList, nullptr);
  pList->setCurrentIndex(pList->model()->index(0, 0));
  QTimer::singleShot(0, [] {
    auto* pDialog = qobject_cast<AddItemDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(pDialog, nullptr);
    EXPECT_EQ(pDialog->PathEdit()->text(), "/usr/bin/calc.exe");
    pDialog->TitleEdit()->setText("Calculator");
    Click(pDialog->findChild<QPushButton*>("1"));
  });
  dlg.SendMessage(WM_COMMAND, kCmdItemProperties, 0);
  EXPECT_EQ(stores.vLists[0], std::vector<std::string>{"/usr/bin/calc.exe|Calculator"});
  window._set_pDlg(nullptr);
}

TEST_F(DialogsTest, WindowWarningLineShowsAboveTheListWithTheWholeTextAsTip) {
  VantrelWindow window;
  window.show();
  QLabel* pWarning = window.WarningLabel();
  ASSERT_NE(pWarning, nullptr);
  EXPECT_FALSE(pWarning->isVisible());
  const QString strText =
      "lists cannot be read: /home/u/.config/corvane/registry.db (the database file is corrupt)";
  window.SetWarning(strText);
  EXPECT_TRUE(pWarning->isVisible());
  EXPECT_EQ(pWarning->toolTip(), strText);
  EXPECT_EQ(pWarning->palette().color(QPalette::WindowText), QColor(0xb0, 0x00, 0x00));
  EXPECT_FALSE(pWarning->text().isEmpty());
  EXPECT_LE(QFontMetrics(pWarning->font()).horizontalAdvance(pWarning->text()), pWarning->width());
  auto* pList = window.findChild<QAbstractItemView*>("iconList");
  ASSERT_NE(pList, nullptr);
  EXPECT_LE(pWarning->geometry().bottom(), pList->geometry().top());
  window.SetWarning(QString());
  EXPECT_FALSE(pWarning->isVisible());
}

TEST_F(DialogsTest, KeyboardSwitchesTabsAndOpensTheMenuAtTheSelectedRow) {
  FakeLauncher launcher;
  FakeStores stores;
  stores.mapSettings["ExpertMode"] = 1;
  stores.vLists[0] = {"/a/one.exe|One", "/a/two.exe|Two", "/a/three.exe|Three"};
  stores.vLists[2] = {"/f/fav.txt"};
  VantrelWindow window;
  CVantrelDlg dlg(&window, &launcher, &stores, &stores);
  window._set_pDlg(&dlg);
  dlg.OnInitDialog();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* pTabs = window.findChild<QTabBar*>();
  ASSERT_NE(pTabs, nullptr);
  ASSERT_EQ(pTabs->count(), 3);
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int nTab;
  } steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 2},
      {Qt::Key_Tab, Qt::ControlModifier, 0},  // round the end
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
      {Qt::Key_PageUp, Qt::ControlModifier, 1},
      {Qt::Key_PageUp, Qt::ControlModifier, 0},
  };
  for (const Step& step : steps) {
    QTest::keyClick(&window, step.key, step.mods);
    EXPECT_EQ(pTabs->currentIndex(), step.nTab) << step.key;
    EXPECT_EQ(dlg._get_nCurTab(), step.nTab) << step.key;
  }
  ASSERT_EQ(dlg._get_rowData().size(), 3u);
  // Enter and Escape still end the toolbar, so they are not tried here.
  auto* pList = window.findChild<QAbstractItemView*>("iconList");
  ASSERT_NE(pList, nullptr);
  const QModelIndex index = pList->model()->index(1, 0);
  pList->setCurrentIndex(index);
  const QRect rectRow(pList->viewport()->mapToGlobal(pList->visualRect(index).topLeft()),
                      pList->visualRect(index).size());
  for (const auto& [key, mods] :
       {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
        std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QRect rectMenu;
    QStringList texts;
    // Looks for the menu until it is open (the key opens it modally).
    QTimer poll;
    poll.setInterval(10);
    int nTries = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (pMenu == nullptr) {
        if (++nTries > 300) poll.stop();
        return;
      }
      poll.stop();
      rectMenu = pMenu->geometry();
      for (QAction* pAction : pMenu->actions()) texts << pAction->text();
      pMenu->close();
    });
    poll.start();
    QTest::keyClick(&window, key, mods);
    EXPECT_TRUE(texts.contains("Remove link")) << key << texts.join(",").toStdString();
    // Next to the selected row (below it, or above it at the screen's
    // bottom), beginning inside its width.
    EXPECT_TRUE(rectMenu.top() == rectRow.bottom() + 1 || rectMenu.bottom() + 1 == rectRow.top())
        << key << " menu " << rectMenu.top() << "-" << rectMenu.bottom() << " row " << rectRow.top()
        << "-" << rectRow.bottom();
    EXPECT_GE(rectMenu.left(), rectRow.left()) << key;
    EXPECT_LE(rectMenu.left(), rectRow.right()) << key;
    EXPECT_EQ(pList->currentIndex().row(), 1) << key;
  }
  window._set_pDlg(nullptr);
}

TEST(IconThemeTest, HicolorThenAdwaitaWhenInstalled) {
  corvane_test::TempDir dir;
  const QString strA = QString::fromStdString(dir.str() + "/a");
  const QString strB = QString::fromStdString(dir.str() + "/b");
  auto install = [](const QString& strDir, const char* szTheme) {
    QDir().mkpath(strDir + "/" + szTheme);
    QFile file(strDir + "/" + szTheme + "/index.theme");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  };
  IconThemeChoice none = PickIconThemes({strA, strB});
  EXPECT_TRUE(none.strTheme.isEmpty());
  EXPECT_TRUE(none.strFallback.isEmpty());
  install(strB, "Adwaita");
  IconThemeChoice adwaita = PickIconThemes({strA, strB});
  EXPECT_EQ(adwaita.strTheme, "Adwaita");
  EXPECT_TRUE(adwaita.strFallback.isEmpty());
  install(strA, "hicolor");
  IconThemeChoice both = PickIconThemes({strA, strB});
  EXPECT_EQ(both.strTheme, "hicolor");
  EXPECT_EQ(both.strFallback, "Adwaita");
}

// The toolbar window in expert mode (three tabs) over fake stores, started
// and shown; the dialog is detached from the window at the end.
struct ShownExpertToolbar {
  // pMemo: where the tab font's fit is remembered (none by default).
  explicit ShownExpertToolbar(const TabFontMemo* pMemo = nullptr) {
    stores.mapSettings["ExpertMode"] = 1;
    window._set_pTabFontMemo(pMemo);
    window._set_pDlg(&dlg);
    dlg.OnInitDialog();
    window.show();
  }
  ~ShownExpertToolbar() { window._set_pDlg(nullptr); }
  FakeLauncher launcher;                                  // records launches
  FakeStores stores;                                      // settings and lists in memory
  VantrelWindow window;                                   // the real view
  CVantrelDlg dlg{&window, &launcher, &stores, &stores};  // the logic over them
};

TEST_F(DialogsTest, WindowHasAFixedSizeWithoutMaximiseAndTabsFit) {
  ShownExpertToolbar toolbar;
  VantrelWindow& window = toolbar.window;
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_EQ(window.size(), window.minimumSize());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  // Placement and the animation still size it; the user cannot.
  const VantrelRect rect = window.vGetWindowRect();
  window.vMoveWindow({rect.x, rect.y, rect.width / 2, rect.height / 2});
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  EXPECT_LT(window.width(), rect.width);
  window.vMoveWindow(rect);
  EXPECT_EQ(window.vGetWindowRect().width, rect.width);
  // The three captions fit the tab bar: no scroll arrows.
  auto* pTabs = window.findChild<QTabBar*>();
  ASSERT_NE(pTabs, nullptr);
  ASSERT_EQ(pTabs->count(), 3);
  EXPECT_LE(pTabs->tabRect(2).right(), pTabs->width());
  // The tabs end before the logo (drawn at a fixed place).
  EXPECT_LT(pTabs->geometry().right(), kLogoLeft);
  EXPECT_GE(pTabs->font().pointSizeF(), 6.0);
  for (QToolButton* pButton : pTabs->findChildren<QToolButton*>())
    EXPECT_FALSE(pButton->isVisible()) << "scroll arrow shown";
  // The window's font is the application's (the desktop's UI font).
  EXPECT_EQ(window.font().pointSizeF(), QApplication::font().pointSizeF());
}

TEST_F(DialogsTest, CompactTabsPadTheirCaptionsAndDrawOnlyTheCurrentTab) {
  ShownExpertToolbar toolbar;
  auto* pTabs = toolbar.window.findChild<QTabBar*>();
  ASSERT_NE(pTabs, nullptr);
  ASSERT_EQ(pTabs->count(), 3);
  // Each tab: its caption, 5 pixels left and right and 3 above and below,
  // inside a 1-pixel border.
  const QFontMetrics metrics(pTabs->font());
  for (int i = 0; i < pTabs->count(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pTabs->tabRect(i).width(),
              metrics.size(Qt::TextShowMnemonic, pTabs->tabText(i)).width() + 12);
  }
  EXPECT_EQ(pTabs->sizeHint().height(), metrics.height() + 8);
  for (int nCurrent : {0, 2}) {
    SCOPED_TRACE(nCurrent);
    pTabs->setCurrentIndex(nCurrent);
    const int nOther = nCurrent == 0 ? 1 : 0;
    const QImage image = pTabs->grab().toImage();
    const QRgb rgbBase = pTabs->palette().color(QPalette::Base).rgb();
    const QRgb rgbMid = pTabs->palette().color(QPalette::Mid).rgb();
    const QRect rectCurrent = pTabs->tabRect(nCurrent);
    const QRect rectOther = pTabs->tabRect(nOther);
    auto At = [&](const QPoint& pt) { return image.pixel(pt * image.devicePixelRatio()); };
    // The current tab: the base colour inside, the mid colour on its top
    // and sides (down to the last row), the base colour along the bottom.
    EXPECT_EQ(At(rectCurrent.topLeft() + QPoint(2, 2)), rgbBase);
    EXPECT_EQ(At(rectCurrent.topLeft() + QPoint(rectCurrent.width() / 2, 0)), rgbMid);
    EXPECT_EQ(At(rectCurrent.bottomLeft()), rgbMid);
    EXPECT_EQ(At(rectCurrent.bottomRight()), rgbMid);
    EXPECT_EQ(At(rectCurrent.bottomLeft() + QPoint(2, 0)), rgbBase);
    // Another tab: no border and no fill of its own.
    EXPECT_NE(At(rectOther.topLeft() + QPoint(2, 2)), rgbBase);
    EXPECT_NE(At(rectOther.topLeft() + QPoint(rectOther.width() / 2, 0)), rgbMid);
  }
}

TEST_F(DialogsTest, TabCaptionsTakeTheLargestHalfPointStepOfTheFontThatFits) {
  // The desktop font's size decides how far the captions' font steps down:
  // not at all, some half points, or to the 6-point floor.
  const QFont fontApp = QApplication::font();
  for (double dPoints : {7.0, 9.0, 10.5, 13.0, 17.0, 30.0}) {
    SCOPED_TRACE(dPoints);
    QFont font = fontApp;
    font.setPointSizeF(dPoints);
    QApplication::setFont(font);
    ShownExpertToolbar toolbar;
    VantrelWindow& window = toolbar.window;
    auto* pTabs = window.findChild<QTabBar*>();
    ASSERT_NE(pTabs, nullptr);
    ASSERT_EQ(pTabs->count(), 3);
    int32_t nBaseX = 0, nBaseY = 0;
    FontBaseUnits(window.font(), &nBaseX, &nBaseY);
    const int nTemplate = DialogRectToPixels(kTabsRectDlu, nBaseX, nBaseY).width;
    const int nLimit = std::max(nTemplate, std::min(window.width(), kLogoLeft - 1));
    const double dWhole = window.font().pointSizeF();
    const double dChosen = pTabs->font().pointSizeF();
    // A step of the ladder: the whole size less some half points, or 6.
    EXPECT_TRUE(dChosen == 6.0 || std::fmod(dWhole - dChosen, 0.5) == 0.0) << dChosen;
    EXPECT_LE(dChosen, dWhole);
    EXPECT_GE(dChosen, std::min(dWhole, 6.0));
    if (dChosen > 6.0 || dChosen == dWhole) {
      EXPECT_LE(pTabs->sizeHint().width(), nLimit);
    }
    // The next step up (when there is one) does not fit.
    if (dChosen < dWhole) {
      QFont fontUp = pTabs->font();
      fontUp.setPointSizeF(std::min(dWhole, dChosen + 0.5));
      QTabBar probe;
      probe.setStyle(pTabs->style());
      for (int i = 0; i < pTabs->count(); ++i) probe.addTab(pTabs->tabText(i));
      probe.setFont(fontUp);
      EXPECT_GT(probe.sizeHint().width(), nLimit) << "a larger step fits";
      probe.setFont(pTabs->font());
      EXPECT_EQ(probe.sizeHint().width(), pTabs->sizeHint().width()) << "the probe differs";
    }
  }
  QApplication::setFont(fontApp);
}

TEST_F(DialogsTest, TabFontFitIsRememberedBetweenStarts) {
  // A desktop font too wide for the whole size (13 points) makes the
  // captions' font step down.
  const QFont fontApp = QApplication::font();
  QFont font = fontApp;
  font.setPointSizeF(13.0);
  QApplication::setFont(font);
  corvane_test::TempDir dir;
  const std::string strPath = dir.str() + "/cache/corvane/vantrel-tab-font";
  const TabFontMemo memo(strPath);
  auto Entries = [&] {
    QFile file(QString::fromStdString(strPath));
    std::vector<TabFontMemoEntry> vEntries;
    if (file.open(QIODevice::ReadOnly)) ParseTabFontMemo(file.readAll().toStdString(), &vEntries);
    return vEntries;
  };
  auto TabPoints = [](ShownExpertToolbar& toolbar) {
    return toolbar.window.findChild<QTabBar*>()->font().pointSizeF();
  };

  // The first start searches, and remembers its answer once the first
  // picture is there.
  double dSearched = 0;
  std::string strKey;
  {
    ShownExpertToolbar toolbar(&memo);
    dSearched = TabPoints(toolbar);
    ASSERT_LT(dSearched, 13.0) << "the whole size fits: nothing to remember";
    EXPECT_TRUE(Entries().empty()) << "written before the first picture";
    toolbar.window.RunAfterFirstPaint();
    const std::vector<TabFontMemoEntry> vEntries = Entries();
    ASSERT_EQ(vEntries.size(), 1u);
    EXPECT_EQ(vEntries[0].nStep, static_cast<int>((13.0 - dSearched) / 0.5));
    strKey = vEntries[0].strKey;
  }
  // A remembered step whose font fits is taken as it is, without a search
  // (here one smaller than the search's answer) and stays remembered.
  const int nSearched = static_cast<int>((13.0 - dSearched) / 0.5);
  ASSERT_TRUE(memo.Remember(strKey, nSearched + 1));
  {
    ShownExpertToolbar toolbar(&memo);
    EXPECT_EQ(TabPoints(toolbar), dSearched - 0.5);
    toolbar.window.RunAfterFirstPaint();
    EXPECT_EQ(memo.Recall(strKey), nSearched + 1);
  }
  // A remembered step whose font does not fit (the whole size) is searched
  // again, and the answer replaces it.
  ASSERT_TRUE(memo.Remember(strKey, 0));
  {
    ShownExpertToolbar toolbar(&memo);
    EXPECT_EQ(TabPoints(toolbar), dSearched);
    toolbar.window.RunAfterFirstPaint();
    EXPECT_EQ(memo.Recall(strKey), nSearched);
  }
  // Another font is another key: searched, and remembered beside the first.
  font.setPointSizeF(12.0);
  QApplication::setFont(font);
  {
    ShownExpertToolbar toolbar(&memo);
    toolbar.window.RunAfterFirstPaint();
  }
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_EQ(memo.Recall(strKey), nSearched);
  QApplication::setFont(fontApp);
}

// ---------------------------------------------------------------------------
// Painting helpers.

TEST(PaintingTest, MinimisedIconIsCentredRoundingUp) {
  EXPECT_EQ(MinimizedIconOrigin(QSize(32, 32), 32), QPoint(0, 0));
  EXPECT_EQ(MinimizedIconOrigin(QSize(100, 51), 32), QPoint(34, 10));
  EXPECT_EQ(MinimizedIconOrigin(QSize(101, 50), 32), QPoint(35, 9));
}

}  // namespace

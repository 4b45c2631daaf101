// The notification-area host in process (offscreen platform): add, modify
// and delete of icons, activations turned into the window's tray message,
// and how the tool window hides with and without a tray icon.
#include "app/view/vantrel_tray.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QToolTip>

#include <cstring>
#include <tuple>
#include <vector>

#include "../dlg/fakes.h"
#include "app/vantreldlg.h"
#include "app/view/vantrel_window.h"
#include "app/view_interface.h"

using namespace corvane::vantrel;

namespace {

QApplication* App() {
  static int argc = 1;
  static char szName[] = "test_app_view_tray";
  static char* argv[] = {szName, nullptr};
  static QApplication* pApp = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return pApp;
}

struct Posted {
  WindowHandle hWnd;
  uint32_t nMsg;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Posted&) const = default;
};

NotifyIconData Record(WindowHandle hWnd, uint32_t uID, const char* szTip) {
  NotifyIconData nid;
  nid.hWnd = hWnd;
  nid.uID = uID;
  nid.uFlags = kNifMessage | kNifIcon | kNifTip;
  nid.uCallbackMessage = kTrayCallbackMessage;
  strncpy(nid.szTip, szTip, sizeof(nid.szTip) - 1);
  return nid;
}

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() { App(); }

  std::vector<Posted> vPosted_;
  bool bAvailable_ = true;
  VantrelTray tray_{[this](WindowHandle hWnd, uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
                      vPosted_.push_back({hWnd, nMsg, wParam, lParam});
                    },
                    [this] { return bAvailable_; }};
};

TEST(TrayActivation, ReasonsMapToMouseMessages) {
  const std::vector<std::pair<QSystemTrayIcon::ActivationReason, uint32_t>> vCases = {
      {QSystemTrayIcon::Trigger, WM_LBUTTONDOWN},
      {QSystemTrayIcon::DoubleClick, WM_LBUTTONDBLCLK},
      {QSystemTrayIcon::Context, WM_RBUTTONDOWN},
      {QSystemTrayIcon::MiddleClick, 0},
      {QSystemTrayIcon::Unknown, 0},
  };
  for (const auto& [reason, nMessage] : vCases)
    EXPECT_EQ(TrayActivationMessage(reason), nMessage) << "reason " << int(reason);
}

TEST_F(TrayTest, AddModifyDeleteFollowTheIconsShown) {
  const NotifyIconData nid = Record(0x51, kToolbarIconId, kTrayTip);
  struct Step {
    uint32_t nMessage;
    bool bResult;
    size_t nIconsAfter;
  };
  const Step vSteps[] = {
      {kNimModify, false, 0},  // not added yet
      {kNimDelete, false, 0},  // not added yet
      {kNimAdd, true, 1},      //
      {kNimAdd, false, 1},     // twice: refused, the first stays
      {kNimModify, true, 1},   //
      {7, false, 1},           // unknown message
      {kNimDelete, true, 0},   //
      {kNimDelete, false, 0},  // already gone
  };
  for (const Step& step : vSteps) {
    EXPECT_EQ(tray_.vNotify(step.nMessage, nid), step.bResult) << "message " << step.nMessage;
    EXPECT_EQ(tray_.IconCount(), step.nIconsAfter) << "message " << step.nMessage;
    EXPECT_EQ(tray_.IsIconShown(0x51, kToolbarIconId), step.nIconsAfter == 1);
  }
}

TEST_F(TrayTest, AddShowsArtworkAndTipModifyChangesOnlyFlaggedFields) {
  NotifyIconData nid = Record(0x51, kToolbarIconId, kTrayTip);
  ASSERT_TRUE(tray_.vNotify(kNimAdd, nid));  // hIcon null: the artwork of 138
  QSystemTrayIcon* pIcon = tray_.TrayIcon(0x51, kToolbarIconId);
  ASSERT_NE(pIcon, nullptr);
  EXPECT_FALSE(pIcon->icon().isNull());
  EXPECT_EQ(pIcon->toolTip(), "Lumora Toolbar");
  EXPECT_TRUE(pIcon->isVisible());
  EXPECT_EQ(tray_.TrayIcon(0x52, kToolbarIconId), nullptr);
  EXPECT_EQ(tray_.TrayIcon(0x51, 139), nullptr);

  // A second icon of another window is independent of the first.
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x52, kToolbarIconId, "other")));
  EXPECT_EQ(tray_.IconCount(), 2u);

  nid.uFlags = kNifTip;
  std::memset(nid.szTip, 'x', sizeof(nid.szTip));  // unterminated: cut at the field's end
  ASSERT_TRUE(tray_.vNotify(kNimModify, nid));
  EXPECT_EQ(pIcon->toolTip(), QString(int(kTrayTipSize), QLatin1Char('x')));
  EXPECT_FALSE(pIcon->icon().isNull());
  EXPECT_EQ(tray_.TrayIcon(0x52, kToolbarIconId)->toolTip(), "other");
}

TEST_F(TrayTest, WithoutNotificationAreaAddFailsAndRecordsNothing) {
  bAvailable_ = false;
  EXPECT_FALSE(tray_.vNotify(kNimAdd, Record(0x51, kToolbarIconId, kTrayTip)));
  EXPECT_EQ(tray_.IconCount(), 0u);
  EXPECT_FALSE(tray_.vNotify(kNimDelete, Record(0x51, kToolbarIconId, kTrayTip)));
  // An icon added while the area existed is not shown once it is gone.
  bAvailable_ = true;
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x51, kToolbarIconId, kTrayTip)));
  bAvailable_ = false;
  EXPECT_FALSE(tray_.IsIconShown(0x51, kToolbarIconId));
}

TEST_F(TrayTest, AddWaitsForANotificationAreaThatAppearsLater) {
  bAvailable_ = false;
  const NotifyIconData nid = Record(0x51, kToolbarIconId, kTrayTip);
  EXPECT_FALSE(tray_.vNotify(kNimAdd, nid));
  EXPECT_EQ(tray_.IconCount(), 0u);
  EXPECT_EQ(tray_.PendingCount(), 1u);
  // Asking again does not queue it twice; a change reaches the waiting add.
  EXPECT_FALSE(tray_.vNotify(kNimAdd, nid));
  EXPECT_FALSE(tray_.vNotify(kNimModify, Record(0x51, kToolbarIconId, "later tip")));
  EXPECT_EQ(tray_.PendingCount(), 1u);
  tray_.RetryPending();  // still no area
  EXPECT_EQ(tray_.IconCount(), 0u);
  // The area appears: the retry timer adds the icon.
  bAvailable_ = true;
  QElapsedTimer timer;
  timer.start();
  while (tray_.IconCount() == 0 && timer.elapsed() < 5 * kTrayRetryMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(tray_.IconCount(), 1u);
  EXPECT_EQ(tray_.PendingCount(), 0u);
  ASSERT_NE(tray_.TrayIcon(0x51, kToolbarIconId), nullptr);
  EXPECT_EQ(tray_.TrayIcon(0x51, kToolbarIconId)->toolTip(), "later tip");
  EXPECT_TRUE(tray_.IsIconShown(0x51, kToolbarIconId));
  // Its clicks reach the window like any other icon's.
  Q_EMIT tray_.TrayIcon(0x51, kToolbarIconId)->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(vPosted_, (std::vector<Posted>{{0x51, 1026, 138, 0x0203}}));
}

TEST_F(TrayTest, DeletingAWaitingAddDropsIt) {
  bAvailable_ = false;
  EXPECT_FALSE(tray_.vNotify(kNimAdd, Record(0x51, kToolbarIconId, kTrayTip)));
  EXPECT_FALSE(tray_.vNotify(kNimDelete, Record(0x51, kToolbarIconId, kTrayTip)));
  EXPECT_EQ(tray_.PendingCount(), 0u);
  bAvailable_ = true;
  tray_.RetryPending();
  EXPECT_EQ(tray_.IconCount(), 0u);
}

TEST_F(TrayTest, NotifyTrayIconReachesTheInstalledHost) {
  ASSERT_EQ(SetTrayHost(&tray_), nullptr);
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, kToolbarIconId, 0x77), 1);
  QSystemTrayIcon* pIcon = tray_.TrayIcon(0x77, kToolbarIconId);
  ASSERT_NE(pIcon, nullptr);
  EXPECT_EQ(pIcon->toolTip(), "Lumora Toolbar");
  EXPECT_FALSE(pIcon->icon().isNull());
  Q_EMIT pIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(vPosted_, (std::vector<Posted>{{0x77, 1026, 138, 0x0201}}));
  EXPECT_EQ(NotifyTrayIcon(kNimAdd, kToolbarIconId, 0x77), 0);
  EXPECT_EQ(NotifyTrayIcon(kNimDelete, kToolbarIconId, 0x77), 1);
  EXPECT_EQ(NotifyTrayIcon(kNimDelete, kToolbarIconId, 0x77), 0);
  EXPECT_EQ(SetTrayHost(nullptr), &tray_);
}

// Icons added while their making is held back count as added and shown;
// their Qt icons are made, with every change recorded meanwhile, when the
// holding ends, and icons added after that are made at once.
TEST_F(TrayTest, HeldIconsCountAsShownAndAreMadeOnRelease) {
  tray_.HoldShows();
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x51, kToolbarIconId, kTrayTip)));
  EXPECT_FALSE(tray_.vNotify(kNimAdd, Record(0x51, kToolbarIconId, kTrayTip))) << "added already";
  NotifyIconData tip = Record(0x51, kToolbarIconId, "changed while held");
  tip.uFlags = kNifTip;
  ASSERT_TRUE(tray_.vNotify(kNimModify, tip));
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x52, kToolbarIconId, "deleted while held")));
  ASSERT_TRUE(tray_.vNotify(kNimDelete, Record(0x52, kToolbarIconId, "")));
  EXPECT_EQ(tray_.IconCount(), 1u);
  EXPECT_TRUE(tray_.IsIconShown(0x51, kToolbarIconId));
  EXPECT_TRUE(tray_._get_bIconShown());
  EXPECT_EQ(tray_.TrayIcon(0x51, kToolbarIconId), nullptr) << "no Qt icon while held";

  tray_.ReleaseShows();
  QSystemTrayIcon* pIcon = tray_.TrayIcon(0x51, kToolbarIconId);
  ASSERT_NE(pIcon, nullptr);
  EXPECT_TRUE(pIcon->isVisible());
  EXPECT_EQ(pIcon->toolTip(), "changed while held");
  EXPECT_FALSE(pIcon->icon().isNull()) << "the artwork of the id";
  EXPECT_EQ(tray_.TrayIcon(0x52, kToolbarIconId), nullptr) << "deleted before it was made";
  Q_EMIT pIcon->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(vPosted_, (std::vector<Posted>{{0x51, kTrayCallbackMessage, kToolbarIconId, 0x0203}}));

  tray_.ReleaseShows();  // nothing held: the same icon stays
  EXPECT_EQ(tray_.TrayIcon(0x51, kToolbarIconId), pIcon);
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x53, kToolbarIconId, "after")));
  ASSERT_NE(tray_.TrayIcon(0x53, kToolbarIconId), nullptr) << "made at once after the release";
  EXPECT_TRUE(tray_.TrayIcon(0x53, kToolbarIconId)->isVisible());
}

// A message needs its icon: one held back is made for it. An icon lost and
// found again while held stays held.
TEST_F(TrayTest, MessageMakesAHeldIconAndLostHeldIconsComeBackHeld) {
  tray_.HoldShows();
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x51, kToolbarIconId, kTrayTip)));
  ASSERT_TRUE(tray_.ShowMessage(0x51, kToolbarIconId, "Title", "Text", 1000));
  ASSERT_NE(tray_.TrayIcon(0x51, kToolbarIconId), nullptr);
  EXPECT_TRUE(tray_.TrayIcon(0x51, kToolbarIconId)->isVisible());
  EXPECT_EQ(tray_.LastMessage(), "Title\nText");

  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x52, kToolbarIconId, kTrayTip)));
  bAvailable_ = false;
  tray_.CheckLost();
  EXPECT_EQ(tray_.PendingCount(), 2u);
  bAvailable_ = true;
  tray_.RetryPending();
  EXPECT_EQ(tray_.IconCount(), 2u);
  EXPECT_EQ(tray_.TrayIcon(0x51, kToolbarIconId), nullptr) << "still held";
  EXPECT_EQ(tray_.TrayIcon(0x52, kToolbarIconId), nullptr) << "still held";
  tray_.ReleaseShows();
  EXPECT_NE(tray_.TrayIcon(0x51, kToolbarIconId), nullptr);
  EXPECT_NE(tray_.TrayIcon(0x52, kToolbarIconId), nullptr);
}

// The tool window over the real dialog logic, with the tray as its way
// back from hiding.
class TrayWindowTest : public TrayTest {
 protected:
  void Open() {
    pWindow_ = std::make_unique<VantrelWindow>();
    pWindow_->_set_pTray(&tray_);
    pDlg_ = std::make_unique<CVantrelDlg>(pWindow_.get(), &launcher_, &stores_, &stores_);
    pWindow_->_set_pDlg(pDlg_.get());
    pDlg_->OnInitDialog();
    pWindow_->show();
    ASSERT_TRUE(pWindow_->isVisible());
  }
  ~TrayWindowTest() override {
    if (pWindow_) pWindow_->_set_pDlg(nullptr);
  }

  FakeLauncher launcher_;
  FakeStores stores_;
  std::unique_ptr<VantrelWindow> pWindow_;
  std::unique_ptr<CVantrelDlg> pDlg_;
};

TEST_F(TrayWindowTest, WithTrayIconTrayClicksWithdrawAndShowTheWindow) {
  Open();
  EXPECT_EQ(pWindow_->windowType(), Qt::Tool);
  ASSERT_TRUE(
      tray_.vNotify(kNimAdd, Record(pWindow_->vGetWindowHandle(), kToolbarIconId, kTrayTip)));
  pDlg_->SendMessage(WM_VANTREL_TRAY, kToolbarIconId, WM_LBUTTONDOWN);
  EXPECT_FALSE(pWindow_->isVisible());
  EXPECT_FALSE(pWindow_->isMinimized());
  EXPECT_EQ(pDlg_->_get_bVisible(), 0);
  pDlg_->SendMessage(WM_VANTREL_TRAY, kToolbarIconId, WM_LBUTTONDBLCLK);
  EXPECT_TRUE(pWindow_->isVisible());
  EXPECT_EQ(pDlg_->_get_bVisible(), 1);
}

// Clicks on the icon reach the window's logic: a click hides the toolbar,
// a middle click changes nothing, a double click shows it again; an icon
// without a callback message posts nothing.
TEST_F(TrayWindowTest, ActivationsHideAndShowThroughTheWindowLogic) {
  Open();
  const WindowHandle hWnd = pWindow_->vGetWindowHandle();
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(hWnd, kToolbarIconId, kTrayTip)));
  NotifyIconData noMessage = Record(0x52, 7, "silent");
  noMessage.uFlags = kNifIcon | kNifTip;
  ASSERT_TRUE(tray_.vNotify(kNimAdd, noMessage));
  auto Activate = [&](QSystemTrayIcon* pIcon, QSystemTrayIcon::ActivationReason reason) {
    vPosted_.clear();
    Q_EMIT pIcon->activated(reason);
    const std::vector<Posted> vPosted = vPosted_;
    for (const Posted& posted : vPosted) {
      EXPECT_EQ(posted.hWnd, hWnd);
      pDlg_->SendMessage(posted.nMsg, posted.wParam, posted.lParam);
    }
    return vPosted.size();
  };
  QSystemTrayIcon* pIcon = tray_.TrayIcon(hWnd, kToolbarIconId);
  ASSERT_NE(pIcon, nullptr);

  EXPECT_EQ(Activate(pIcon, QSystemTrayIcon::Trigger), 1u);
  EXPECT_FALSE(pWindow_->isVisible());
  EXPECT_EQ(pDlg_->_get_bVisible(), 0);

  EXPECT_EQ(Activate(pIcon, QSystemTrayIcon::MiddleClick), 0u);
  EXPECT_EQ(Activate(tray_.TrayIcon(0x52, 7), QSystemTrayIcon::Trigger), 0u);
  EXPECT_FALSE(pWindow_->isVisible());

  EXPECT_EQ(Activate(pIcon, QSystemTrayIcon::DoubleClick), 1u);
  EXPECT_TRUE(pWindow_->isVisible());
  EXPECT_EQ(pDlg_->_get_bVisible(), 1);
}

TEST_F(TrayWindowTest, FailedLaunchIsATrayMessageWhileTheIconIsShownElseATip) {
  stores_.vLists[0] = {"/opt/a/calc.exe|Calc"};
  launcher_.nRunResult = 2;
  Open();
  ASSERT_TRUE(
      tray_.vNotify(kNimAdd, Record(pWindow_->vGetWindowHandle(), kToolbarIconId, kTrayTip)));
  QToolTip::hideText();
  auto* pIcons = pWindow_->findChild<QListWidget*>("iconList");
  ASSERT_NE(pIcons, nullptr);
  ASSERT_EQ(pIcons->count(), 1);
  pIcons->item(0)->setSelected(true);
  pDlg_->SendMessage(WM_COMMAND, kCmdOpen, 0);
  EXPECT_EQ(tray_.LastMessage(), "Lumora Toolbar\nCould not start /opt/a/calc.exe");
  EXPECT_FALSE(QToolTip::isVisible());
  EXPECT_TRUE(pWindow_->isVisible());

  // The notification area went away: the report is a tooltip instead.
  bAvailable_ = false;
  pIcons->item(0)->setSelected(true);
  pDlg_->SendMessage(WM_COMMAND, kCmdOpen, 0);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Lumora Toolbar: Could not start /opt/a/calc.exe");
  EXPECT_EQ(tray_.LastMessage(), "Lumora Toolbar\nCould not start /opt/a/calc.exe");
  QToolTip::hideText();
}

TEST_F(TrayWindowTest, WithoutNotificationAreaCloseBoxMinimisesAndRestoreShows) {
  bAvailable_ = false;
  Open();
  // A normal window with a minimise button: it has a taskbar entry.
  EXPECT_EQ(pWindow_->windowType(), Qt::Window);
  EXPECT_TRUE(pWindow_->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(pWindow_->windowFlags() & Qt::WindowStaysOnTopHint);
  pWindow_->close();
  EXPECT_EQ(pDlg_->_get_bVisible(), 0);
  EXPECT_TRUE(pWindow_->isMinimized());
  EXPECT_TRUE(pWindow_->isVisible());
  // Restored from the taskbar: the toolbar counts as shown again, so the
  // next hide command hides it rather than "showing" it.
  pWindow_->setWindowState(pWindow_->windowState() & ~Qt::WindowMinimized);
  EXPECT_EQ(pDlg_->_get_bVisible(), 1);
  pDlg_->SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_EQ(pDlg_->_get_bVisible(), 0);
  EXPECT_TRUE(pWindow_->isMinimized());
  pDlg_->SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_FALSE(pWindow_->isMinimized());
  EXPECT_TRUE(pWindow_->isVisible());
}

}  // namespace

namespace {

TEST_F(TrayTest, LostNotificationAreaTurnsIconsBackIntoWaitingAdds) {
  std::vector<std::pair<WindowHandle, uint32_t>> vLost;
  tray_._set_fnLost([&](WindowHandle hWnd, uint32_t uID) { vLost.emplace_back(hWnd, uID); });
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x77, kToolbarIconId, kTrayTip)));
  NotifyIconData tip = Record(0x77, kToolbarIconId, "changed");
  tip.uFlags = kNifTip;
  ASSERT_TRUE(tray_.vNotify(kNimModify, tip));
  tray_.CheckLost();  // still there: nothing happens
  EXPECT_TRUE(vLost.empty());
  EXPECT_EQ(tray_.IconCount(), 1u);
  bAvailable_ = false;
  tray_.CheckLost();
  EXPECT_EQ(vLost, (std::vector<std::pair<WindowHandle, uint32_t>>{{0x77, kToolbarIconId}}));
  EXPECT_EQ(tray_.IconCount(), 0u);
  EXPECT_EQ(tray_.PendingCount(), 1u);
  tray_.CheckLost();  // told once
  EXPECT_EQ(vLost.size(), 1u);
  // A new notification area: the icon comes back as it last was.
  bAvailable_ = true;
  tray_.RetryPending();
  ASSERT_EQ(tray_.IconCount(), 1u);
  QSystemTrayIcon* pIcon = tray_.TrayIcon(0x77, kToolbarIconId);
  ASSERT_NE(pIcon, nullptr);
  EXPECT_EQ(pIcon->toolTip(), "changed");
  Q_EMIT pIcon->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(vPosted_, (std::vector<Posted>{{0x77, kTrayCallbackMessage, kToolbarIconId, 0x0201}}));
}

// What a run tells the next start: whether its icon was shown in a
// notification area that was still there (deleting the icon does not count
// against it; losing the area does, until an icon is shown again).
TEST_F(TrayTest, IconShownFollowsAddsAndLostAreasNotDeletes) {
  EXPECT_FALSE(tray_._get_bIconShown()) << "nothing shown yet";
  bAvailable_ = false;
  EXPECT_FALSE(tray_.vNotify(kNimAdd, Record(0x77, kToolbarIconId, kTrayTip)));
  EXPECT_FALSE(tray_._get_bIconShown()) << "a waiting add shows nothing";
  bAvailable_ = true;
  tray_.RetryPending();
  EXPECT_TRUE(tray_._get_bIconShown());
  ASSERT_TRUE(tray_.vNotify(kNimDelete, Record(0x77, kToolbarIconId, "")));
  EXPECT_TRUE(tray_._get_bIconShown()) << "deleted at the end of a run";
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(0x77, kToolbarIconId, kTrayTip)));
  bAvailable_ = false;
  tray_.CheckLost();
  EXPECT_FALSE(tray_._get_bIconShown()) << "the notification area went away";
}

TEST_F(TrayWindowTest, TrayLostWhileHiddenShowsTheToolbarAgain) {
  Open();
  tray_._set_fnLost([this](WindowHandle hWnd, uint32_t uID) {
    if (hWnd == pWindow_->vGetWindowHandle() && uID == kToolbarIconId) pWindow_->OnTrayIconLost();
  });
  const WindowHandle hWnd = pWindow_->vGetWindowHandle();
  ASSERT_TRUE(tray_.vNotify(kNimAdd, Record(hWnd, kToolbarIconId, kTrayTip)));
  pDlg_->SendMessage(WM_VANTREL_TRAY, kToolbarIconId, WM_LBUTTONDOWN);
  ASSERT_FALSE(pWindow_->isVisible());
  ASSERT_EQ(pDlg_->_get_bVisible(), 0);
  bAvailable_ = false;
  tray_.CheckLost();
  EXPECT_TRUE(pWindow_->isVisible());
  EXPECT_EQ(pDlg_->_get_bVisible(), 1);
  EXPECT_EQ(pWindow_->vGetWindowHandle(), hWnd);
  // Now without a tray: hiding minimises, so the toolbar stays reachable.
  EXPECT_EQ(pWindow_->windowType(), Qt::Window);
  pDlg_->SendMessage(WM_COMMAND, kCmdHideShow, 0);
  EXPECT_EQ(pDlg_->_get_bVisible(), 0);
  EXPECT_TRUE(pWindow_->isMinimized());
}

}  // namespace

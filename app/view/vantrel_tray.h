// The toolbar's icon in the desktop's notification area: a TrayHost over
// QSystemTrayIcon.
//
// Icons are identified by (hWnd, uID), as NotifyTrayIcon records them.
// kNimAdd shows an icon with the record's icon (the artwork of uID when the
// record carries none) and tip; kNimModify changes what the record's flags
// name; kNimDelete removes it. Adding an icon that is shown, and changing
// or deleting one that is not, fail and change nothing. So does an add
// while the desktop has no notification area: the caller then knows that
// no icon exists (the tool window minimises instead of withdrawing itself
// when it hides; see VantrelWindow::_set_pTray). Such an add is kept
// waiting, though: when a notification area appears later (a panel
// started late or restarted), the icon is added then (checked every
// kTrayRetryMs); deleting it drops the waiting add.
//
// A notification area can also go away while icons are shown (the panel
// crashed or was stopped). The host watches for that every kTrayRetryMs
// while it shows icons: the lost icons become waiting adds again (they come
// back with the next notification area) and the lost function is called
// once for each, so its window can show itself again: a window withdrawn
// behind an icon that no longer exists could never be brought back.
//
// Making a Qt icon is not cheap (the platform's tray support asks the
// session bus, an X notification area gets a window of its own), so a
// window that is about to show for the first time holds it back
// (HoldShows) and lets it go once it has been drawn (ReleaseShows). A held
// icon counts as added and shown for everything the host answers; only
// its Qt object does not exist yet (TrayIcon is null), and a message shown
// at it makes it at once.
//
// Mouse input on an icon becomes its record's callback message (1026 for
// the toolbar), handed to the post function with the first parameter the
// icon's uID and the second the mouse message of the original platform
// (TrayActivationMessage). No menu is attached to the icon: the receiving
// window opens its own on the right button.
//
// Ownership. The host owns its QSystemTrayIcon objects. Whoever installs
// it with SetTrayHost uninstalls it (SetTrayHost(nullptr)) before
// destroying it.
//
// Threading. GUI thread only (vNotify included): it must be called on the
// thread of the QApplication. The post function runs on that thread.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/useshgetfileinfo.h"

namespace corvane::vantrel {

// The mouse message (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN) an
// activation of a tray icon stands for; 0 for the reasons that carry none
// (middle click, unknown), which are not passed on.
uint32_t TrayActivationMessage(QSystemTrayIcon::ActivationReason reason);

// How often a waiting add checks for a notification area.
inline constexpr int kTrayRetryMs = 500;

class VantrelTray : public QObject, public TrayHost {
  Q_OBJECT

 public:
  // Posts a message to the window hWnd. Never null.
  using PostFn =
      std::function<void(WindowHandle hWnd, uint32_t nMsg, uintptr_t wParam, intptr_t lParam)>;
  // Whether the desktop has a notification area now.
  using AvailableFn = std::function<bool()>;
  // Told that the icon (hWnd, uID) was lost with its notification area.
  using LostFn = std::function<void(WindowHandle hWnd, uint32_t uID)>;

  // fnAvailable defaults to QSystemTrayIcon::isSystemTrayAvailable.
  // REQUIRES: a QApplication exists; fnPost is callable.
  explicit VantrelTray(PostFn fnPost, AvailableFn fnAvailable = {});
  ~VantrelTray() override;

  VantrelTray(const VantrelTray&) = delete;
  VantrelTray& operator=(const VantrelTray&) = delete;

  // TrayHost.
  bool vNotify(uint32_t nMessage, const NotifyIconData& nid) override;

  // Whether the desktop has a notification area now.
  bool IsAvailable() const;
  // Whether the icon (hWnd, uID) is added and the notification area that
  // shows it is still there.
  bool IsIconShown(WindowHandle hWnd, uint32_t uID) const;
  // The number of icons added and not deleted.
  size_t IconCount() const { return vIcons_.size(); }
  // The number of adds waiting for a notification area.
  size_t PendingCount() const { return vPending_.size(); }
  // Whether an icon has been shown in a notification area that was not
  // lost since (deleting icons leaves it as it is): at the end of a run,
  // whether the desktop had a notification area for the toolbar's icon.
  bool _get_bIconShown() const { return bIconShown_; }
  // Adds the waiting icons when a notification area exists now (the retry
  // timer calls it).
  void RetryPending();
  // Sets the function told about icons lost with their notification area
  // (none by default).
  void _set_fnLost(LostFn fnLost) { fnLost_ = std::move(fnLost); }
  // When the notification area is gone, turns the shown icons back into
  // waiting adds and tells the lost function about each (the watch timer
  // calls it).
  void CheckLost();
  // The Qt icon behind (hWnd, uID), or null when it is not added or its
  // making is held back. Owned by the host; valid until the icon is
  // deleted.
  QSystemTrayIcon* TrayIcon(WindowHandle hWnd, uint32_t uID) const;
  // Shows a passing message (a warning) at the icon (hWnd, uID) for nMs
  // milliseconds, making a held-back icon first. Returns false, showing
  // nothing, when the icon is not shown (IsIconShown).
  bool ShowMessage(WindowHandle hWnd, uint32_t uID, const QString& strTitle, const QString& strText,
                   int nMs);
  // From now on, icons that are added (or come back with a notification
  // area) are recorded without their Qt icon until ReleaseShows.
  void HoldShows();
  // Makes and shows the Qt icons held back, in the order of their adds,
  // and ends the holding.
  void ReleaseShows();
  // The title and text of the last message shown, joined by "\n" ("" when
  // none was).
  const QString& LastMessage() const { return strLastMessage_; }

 private:
  struct Icon {
    WindowHandle hWnd = 0;
    uint32_t uID = 0;
    uint32_t uCallbackMessage = 0;
    bool bHasMessage = false;
    std::unique_ptr<QSystemTrayIcon> pIcon;  // null while held back (HoldShows)
    NotifyIconData nid;                      // the fields added and changed so far
  };

  // Index in vIcons_ of (hWnd, uID), or -1 when not added.
  int FindIcon(WindowHandle hWnd, uint32_t uID) const;
  // Copies the fields nid.uFlags names into icon's record, and into its Qt
  // icon when that exists.
  static void Apply(Icon& icon, const NotifyIconData& nid);
  // Sets the icon and tip of pIcon from record, as far as uFlags names them
  // (an icon the record lacks is the artwork of its uID).
  static void ApplyToQt(QSystemTrayIcon* pIcon, const NotifyIconData& record, uint32_t uFlags);
  // Makes, fills and shows the Qt icon of a recorded icon that has none.
  void MakeShown(Icon& icon);
  void OnActivated(QSystemTrayIcon* pIcon, QSystemTrayIcon::ActivationReason reason);

  // Adds an icon that is known not to be shown; the area must exist.
  void AddIcon(const NotifyIconData& nid);

  PostFn fnPost_;
  AvailableFn fnAvailable_;
  std::vector<Icon> vIcons_;
  // Adds made while no notification area existed, oldest first.
  std::vector<NotifyIconData> vPending_;
  QTimer* pRetry_ = nullptr;
  mutable QString strLastMessage_;  // the last message shown, for tests and logs
  LostFn fnLost_;                   // may be empty
  QTimer* pWatch_ = nullptr;        // runs while icons are shown
  bool bIconShown_ = false;         // see _get_bIconShown
  bool bHoldShows_ = false;         // adds wait for ReleaseShows (HoldShows)
};

}  // namespace corvane::vantrel

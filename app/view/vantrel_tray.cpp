// The toolbar's notification-area icon; see vantrel_tray.h.
#include "app/view/vantrel_tray.h"

#include <QString>

#include <assert.h>

#include <algorithm>
#include <cstring>

#include "app/shell/artwork.h"
#include "app/view_interface.h"

namespace corvane::vantrel {

uint32_t TrayActivationMessage(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
      return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
      return WM_RBUTTONDOWN;
    default:
      return 0;
  }
}

// Both timers tick every kTrayRetryMs but neither starts here: pRetry_ runs only while adds wait
// in vPending_, pWatch_ only while icons are in vIcons_, and each stops itself on its first tick
// with nothing to do.
VantrelTray::VantrelTray(PostFn fnPost, AvailableFn fnAvailable)
    : fnPost_(std::move(fnPost)), fnAvailable_(std::move(fnAvailable)) {
  if (!fnAvailable_) fnAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  pRetry_ = new QTimer(this);
  pRetry_->setInterval(kTrayRetryMs);
  connect(pRetry_, &QTimer::timeout, this, [this] { RetryPending(); });
  pWatch_ = new QTimer(this);
  pWatch_->setInterval(kTrayRetryMs);
  connect(pWatch_, &QTimer::timeout, this, [this] { CheckLost(); });
}

VantrelTray::~VantrelTray() {
  for (Icon& icon : vIcons_)
    if (icon.pIcon) icon.pIcon->hide();
}

bool VantrelTray::IsAvailable() const {
  return fnAvailable_();
}

// A linear search over few icons; each (hWnd, uID) appears at most once because kNimAdd refuses a
// pair already present and RetryPending skips pairs found.
int VantrelTray::FindIcon(WindowHandle hWnd, uint32_t uID) const {
  for (size_t i = 0; i < vIcons_.size(); ++i)
    if (vIcons_[i].hWnd == hWnd && vIcons_[i].uID == uID) return static_cast<int>(i);
  return -1;
}

bool VantrelTray::IsIconShown(WindowHandle hWnd, uint32_t uID) const {
  return FindIcon(hWnd, uID) >= 0 && IsAvailable();
}

QSystemTrayIcon* VantrelTray::TrayIcon(WindowHandle hWnd, uint32_t uID) const {
  int i = FindIcon(hWnd, uID);
  return i < 0 ? nullptr : vIcons_[static_cast<size_t>(i)].pIcon.get();
}

bool VantrelTray::ShowMessage(WindowHandle hWnd, uint32_t uID, const QString& strTitle,
                              const QString& strText, int nMs) {
  if (!IsIconShown(hWnd, uID)) return false;
  // A message needs the icon it points at: a held icon is shown now.
  Icon& icon = vIcons_[static_cast<size_t>(FindIcon(hWnd, uID))];
  // IsIconShown succeeded, so FindIcon found the icon and the index above is valid.
  if (!icon.pIcon) MakeShown(icon);
  QSystemTrayIcon* pIcon = icon.pIcon.get();
  pIcon->showMessage(strTitle, strText, QSystemTrayIcon::Warning, nMs);
  strLastMessage_ = strTitle + u'\n' + strText;
  return true;
}

void VantrelTray::Apply(Icon& icon, const NotifyIconData& nid) {
  // The record as it stands, so a lost or held icon comes back the same.
  icon.nid.hWnd = nid.hWnd;
  icon.nid.uID = nid.uID;
  // Flags accumulate, so the record's uFlags names every field ever set; MakeShown passes exactly
  // these to ApplyToQt, so a held or re-added icon gets all of them back.
  icon.nid.uFlags |= nid.uFlags;
  if (nid.uFlags & kNifMessage) icon.nid.uCallbackMessage = nid.uCallbackMessage;
  if (nid.uFlags & kNifIcon) icon.nid.hIcon = nid.hIcon;
  if (nid.uFlags & kNifTip) memcpy(icon.nid.szTip, nid.szTip, sizeof(icon.nid.szTip));
  if (nid.uFlags & kNifMessage) {
    icon.uCallbackMessage = nid.uCallbackMessage;
    icon.bHasMessage = true;
  }
  // Only the fields this call names reach the Qt icon, so an unchanged tip or icon is not set
  // again.
  if (icon.pIcon) ApplyToQt(icon.pIcon.get(), icon.nid, nid.uFlags);
}

void VantrelTray::ApplyToQt(QSystemTrayIcon* pIcon, const NotifyIconData& record, uint32_t uFlags) {
  if (uFlags & kNifIcon) {
    QIcon qicon = record.hIcon;
    if (qicon.isNull()) qicon = LoadIconResource(record.uID);
    pIcon->setIcon(qicon);
  }
  if (uFlags & kNifTip) {
    // The tip is terminated within its field; never read past it.
    const size_t cb = strnlen(record.szTip, sizeof(record.szTip));
    pIcon->setToolTip(QString::fromUtf8(record.szTip, static_cast<qsizetype>(cb)));
  }
}

void VantrelTray::AddIcon(const NotifyIconData& nid) {
  Icon icon;
  icon.hWnd = nid.hWnd;
  icon.uID = nid.uID;
  // Applied to an empty record, so the record's flags become exactly those of the add.
  Apply(icon, nid);
  vIcons_.push_back(std::move(icon));
  if (!bHoldShows_) MakeShown(vIcons_.back());
  // Set even when the Qt icon is held back, matching the rule that a held icon counts as shown.
  bIconShown_ = true;
  pWatch_->start();
}

void VantrelTray::MakeShown(Icon& icon) {
  assert(!icon.pIcon && "the icon is shown already");
  // The artwork is set first; ApplyToQt replaces it when the record names an icon, and keeps the
  // artwork when that icon is null.
  icon.pIcon = std::make_unique<QSystemTrayIcon>();
  // Without an icon of its own the notification area would show an
  // empty slot: fall back to the artwork of the id.
  icon.pIcon->setIcon(LoadIconResource(icon.uID));
  ApplyToQt(icon.pIcon.get(), icon.nid, icon.nid.uFlags);
  QSystemTrayIcon* pIcon = icon.pIcon.get();
  // OnActivated looks pIcon up in vIcons_, so an activation of an icon no longer listed posts
  // nothing.
  connect(pIcon, &QSystemTrayIcon::activated, this,
          [this, pIcon](QSystemTrayIcon::ActivationReason reason) { OnActivated(pIcon, reason); });
  pIcon->show();
}

void VantrelTray::HoldShows() {
  bHoldShows_ = true;
}

void VantrelTray::ReleaseShows() {
  bHoldShows_ = false;
  // vIcons_ keeps add order, so held icons are made in that order.
  for (Icon& icon : vIcons_)
    if (!icon.pIcon) MakeShown(icon);
}

void VantrelTray::CheckLost() {
  if (vIcons_.empty()) {
    pWatch_->stop();
    return;
  }
  // Nothing happens while the notification area exists; the watch keeps ticking.
  if (IsAvailable()) return;
  std::vector<Icon> vLost;
  // vIcons_ is emptied before the lost function runs, so a kNimAdd it sends finds no icon and,
  // with no area, only replaces the waiting add queued below.
  vLost.swap(vIcons_);
  pWatch_->stop();
  bIconShown_ = false;
  for (Icon& icon : vLost) {
    if (icon.pIcon) icon.pIcon->hide();
    // icon.nid carries every field added or changed, so the re-add restores the icon as it was.
    vPending_.push_back(icon.nid);
  }
  pRetry_->start();
  // Told last: the lost function may notify again.
  for (const Icon& icon : vLost)
    if (fnLost_) fnLost_(icon.hWnd, icon.uID);
}

void VantrelTray::RetryPending() {
  if (vPending_.empty()) {
    pRetry_->stop();
    return;
  }
  if (!IsAvailable()) return;
  std::vector<NotifyIconData> vPending;
  // Taken out before adding, so adds made during this pass cannot be retried twice.
  vPending.swap(vPending_);
  pRetry_->stop();
  for (const NotifyIconData& nid : vPending)
    if (FindIcon(nid.hWnd, nid.uID) < 0) AddIcon(nid);
}

bool VantrelTray::vNotify(uint32_t nMessage, const NotifyIconData& nid) {
  const int i = FindIcon(nid.hWnd, nid.uID);
  auto itPending = std::find_if(vPending_.begin(), vPending_.end(), [&](const NotifyIconData& p) {
    return p.hWnd == nid.hWnd && p.uID == nid.uID;
  });
  switch (nMessage) {
    case kNimAdd:
      if (i >= 0) return false;
      if (!IsAvailable()) {
        // Shown once a notification area appears.
        if (itPending == vPending_.end())
          vPending_.push_back(nid);
        else
          *itPending = nid;
        pRetry_->start();
        return false;
      }
      // The waiting copy is dropped, since the icon is shown from the full record passed here.
      if (itPending != vPending_.end()) vPending_.erase(itPending);
      AddIcon(nid);
      return true;
    case kNimModify:
      if (i < 0) {
        if (itPending != vPending_.end()) {
          NotifyIconData& pending = *itPending;
          if (nid.uFlags & kNifMessage) pending.uCallbackMessage = nid.uCallbackMessage;
          if (nid.uFlags & kNifIcon) pending.hIcon = nid.hIcon;
          if (nid.uFlags & kNifTip) memcpy(pending.szTip, nid.szTip, sizeof(pending.szTip));
          // Merges like Apply, so the waiting add comes back with the change; the call still
          // returns false because nothing is shown.
          pending.uFlags |= nid.uFlags;
        }
        return false;
      }
      Apply(vIcons_[static_cast<size_t>(i)], nid);
      return true;
    case kNimDelete:
      // A waiting add is dropped even when no icon is shown, though the result is then false.
      if (itPending != vPending_.end()) vPending_.erase(itPending);
      if (i < 0) return false;
      if (vIcons_[static_cast<size_t>(i)].pIcon) vIcons_[static_cast<size_t>(i)].pIcon->hide();
      vIcons_.erase(vIcons_.begin() + i);
      return true;
    default:
      return false;
  }
}

void VantrelTray::OnActivated(QSystemTrayIcon* pIcon, QSystemTrayIcon::ActivationReason reason) {
  for (const Icon& icon : vIcons_) {
    if (icon.pIcon.get() != pIcon) continue;
    const uint32_t nMouse = TrayActivationMessage(reason);
    // Nothing is posted when the record never named a callback message or the reason maps to 0
    // (for example a middle click).
    if (icon.bHasMessage && nMouse != 0)
      fnPost_(icon.hWnd, icon.uCallbackMessage, icon.uID, static_cast<intptr_t>(nMouse));
    return;
  }
}

}  // namespace corvane::vantrel

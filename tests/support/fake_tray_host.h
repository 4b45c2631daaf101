// A tray host for tests: records the icons it shows and every message it
// receives. Thread-safe.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/shell/useshgetfileinfo.h"

namespace corvane::vantrel {

// A tray host that only records the icons it shows. Thread-safe.
class FakeTrayHost : public TrayHost {
 public:
  bool vNotify(uint32_t nMessage, const NotifyIconData& nid) override;

  // Icons shown now.
  size_t IconCount() const;
  // Copies the record of the icon (hWnd, uID) into *pnid; false when it is
  // not shown.
  bool Find(WindowHandle hWnd, uint32_t uID, NotifyIconData* pnid) const;
  // Every message received, in order.
  std::vector<uint32_t> Messages() const;

 private:
  mutable std::mutex mutex_;
  std::vector<NotifyIconData> vIcons_;
  std::vector<uint32_t> vMessages_;
};

inline bool FakeTrayHost::vNotify(uint32_t nMessage, const NotifyIconData& nid) {
  std::lock_guard<std::mutex> lock(mutex_);
  vMessages_.push_back(nMessage);
  auto it = std::find_if(vIcons_.begin(), vIcons_.end(), [&](const NotifyIconData& icon) {
    return icon.hWnd == nid.hWnd && icon.uID == nid.uID;
  });
  switch (nMessage) {
    case kNimAdd:
      if (it != vIcons_.end()) return false;
      vIcons_.push_back(nid);
      return true;
    case kNimModify:
      if (it == vIcons_.end()) return false;
      *it = nid;
      return true;
    case kNimDelete:
      if (it == vIcons_.end()) return false;
      vIcons_.erase(it);
      return true;
    default:
      return false;
  }
}

inline size_t FakeTrayHost::IconCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return vIcons_.size();
}

inline bool FakeTrayHost::Find(WindowHandle hWnd, uint32_t uID, NotifyIconData* pnid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const NotifyIconData& icon : vIcons_) {
    if (icon.hWnd == hWnd && icon.uID == uID) {
      if (pnid) *pnid = icon;
      return true;
    }
  }
  return false;
}

inline std::vector<uint32_t> FakeTrayHost::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return vMessages_;
}

}  // namespace corvane::vantrel

// MemoryDesktop: the in-memory desktop of the tests; CutUtf8.
#include "platform/desktop_windows.h"

#include <algorithm>

namespace corvane::platform {

// If str already fits it is returned unchanged. Otherwise n starts at nMax, the index of the first
// byte to drop. Any continuation byte (10xxxxxx) there is backed over, so the cut lands just
// before the lead byte of the split character. Example: "aé" is 61 C3 A9; with nMax 2, str[2] is
// A9, so n drops to 1 and "a" is returned. With nMax 0 the result is empty.
std::string CutUtf8(std::string str, size_t nMax) {
  if (str.size() <= nMax) return str;
  size_t n = nMax;
  // Back off continuation bytes so the cut falls before a lead byte.
  while (n > 0 && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80) --n;
  str.resize(n);
  return str;
}

// Returns a pointer into mapWindows, or null when w is not there. A std::map element keeps its
// address until that element is erased.
MemoryDesktop::Window* MemoryDesktop::Find(DesktopWindow w) {
  auto it = mapWindows.find(w);
  return it == mapWindows.end() ? nullptr : &it->second;
}

// Removes w from both the map and the stacking order, so vIsWindow answers false and vEnumWindows
// stops listing it. The erase-remove drops every copy of w in vOrder.
void MemoryDesktop::Close(DesktopWindow w) {
  mapWindows.erase(w);
  vOrder.erase(std::remove(vOrder.begin(), vOrder.end(), w), vOrder.end());
}

// A minimised window reads as invisible even while bVisible is still set.
bool MemoryDesktop::vIsVisible(DesktopWindow w) {
  Window* p = Find(w);
  return p != nullptr && p->bVisible && !p->bMinimized;
}

DesktopWindow MemoryDesktop::vGetParent(DesktopWindow w) {
  Window* p = Find(w);
  return p ? p->wParent : 0;
}

DesktopWindow MemoryDesktop::vGetOwner(DesktopWindow w) {
  Window* p = Find(w);
  return p ? p->wOwner : 0;
}

uint32_t MemoryDesktop::vGetExStyle(DesktopWindow w) {
  Window* p = Find(w);
  return p ? p->nExStyle : 0;
}

std::string MemoryDesktop::vGetTitle(DesktopWindow w, size_t nMax) {
  Window* p = Find(w);
  return p ? CutUtf8(p->strTitle, nMax) : std::string();
}

bool MemoryDesktop::vIsMaximized(DesktopWindow w) {
  Window* p = Find(w);
  return p != nullptr && p->bMaximized;
}

// The call is recorded before the lookup, so vCalls also shows calls made on closed handles. Only
// bMinimized changes; the rectangle is kept.
void MemoryDesktop::vMinimize(DesktopWindow w) {
  vCalls.push_back("min " + std::to_string(w));
  if (Window* p = Find(w)) p->bMinimized = true;
}

// The rectangle is put back only when the window was maximised, so restoring a window that was
// merely minimised keeps its current rect.
void MemoryDesktop::vRestore(DesktopWindow w) {
  vCalls.push_back("restore " + std::to_string(w));
  Window* p = Find(w);
  if (p == nullptr) return;
  if (p->bMaximized) p->rect = p->rectRestored;
  p->bMaximized = false;
  p->bMinimized = false;
}

// The early return when the window is already maximised keeps rectRestored from being overwritten
// with the full-screen rect. Example: rect {10,10,410,310} on the default screen becomes
// {0,0,1024,768}, and {10,10,410,310} is saved. The screen size is used here, not the work area.
void MemoryDesktop::vMaximize(DesktopWindow w) {
  vCalls.push_back("max " + std::to_string(w));
  Window* p = Find(w);
  if (p == nullptr || p->bMaximized) return;
  p->rectRestored = p->rect;
  p->rect = DesktopRect{0, 0, nScreenWidth, nScreenHeight};
  p->bMaximized = true;
}

// When w is missing, *prect is left untouched.
bool MemoryDesktop::vGetRect(DesktopWindow w, DesktopRect* prect) {
  Window* p = Find(w);
  if (p == nullptr) return false;
  *prect = p->rect;
  return true;
}

// The rectangle is built from an origin and a size: x 3, y 0, cx 820, cy 738 gives {3,0,823,738].
// The window is also shown, un-minimised and un-maximised, and moved to the front of vOrder.
// rectRestored is left as it was.
void MemoryDesktop::vSetWindowPos(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  vCalls.push_back("pos " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) +
                   " " + std::to_string(cx) + " " + std::to_string(cy));
  Window* p = Find(w);
  if (p == nullptr) return;
  p->rect = DesktopRect{x, y, x + cx, y + cy};
  p->bVisible = true;
  p->bMinimized = false;
  p->bMaximized = false;
  vOrder.erase(std::remove(vOrder.begin(), vOrder.end(), w), vOrder.end());
  vOrder.insert(vOrder.begin(), w);
}

// Sets the same rectangle as vSetWindowPos but leaves visibility, the minimised state and the
// stacking order alone.
void MemoryDesktop::vMoveWindow(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) {
  vCalls.push_back("move " + std::to_string(w) + " " + std::to_string(x) + " " + std::to_string(y) +
                   " " + std::to_string(cx) + " " + std::to_string(cy));
  Window* p = Find(w);
  if (p == nullptr) return;
  p->rect = DesktopRect{x, y, x + cx, y + cy};
  p->bMaximized = false;
}

DesktopFrame MemoryDesktop::vGetFrame(DesktopWindow w) {
  Window* p = Find(w);
  return p != nullptr ? p->frame : DesktopFrame{};
}

// rectWork is used only when it has a positive width and height. The default all-zero rectangle
// falls back to the whole screen.
DesktopRect MemoryDesktop::vGetWorkArea() {
  if (rectWork.right > rectWork.left && rectWork.bottom > rectWork.top) return rectWork;
  return DesktopRect{0, 0, nScreenWidth, nScreenHeight};
}

// ---------------------------------------------------------------------------
// A desktop opened at its first use.

namespace {

// Every call goes through Get(). When the opened desktop is null, each call returns the default
// the header lists instead of forwarding.
class LazyDesktop : public IDesktopWindows {
 public:
  explicit LazyDesktop(std::function<std::unique_ptr<IDesktopWindows>()> fnOpen)
      : fnOpen_(std::move(fnOpen)) {}

  std::vector<DesktopWindow> vEnumWindows() override {
    IDesktopWindows* p = Get();
    return p != nullptr ? p->vEnumWindows() : std::vector<DesktopWindow>();
  }
  bool vIsWindow(DesktopWindow w) override { return Get() != nullptr && Get()->vIsWindow(w); }
  bool vIsVisible(DesktopWindow w) override { return Get() != nullptr && Get()->vIsVisible(w); }
  DesktopWindow vGetParent(DesktopWindow w) override {
    return Get() != nullptr ? Get()->vGetParent(w) : 0;
  }
  DesktopWindow vGetOwner(DesktopWindow w) override {
    return Get() != nullptr ? Get()->vGetOwner(w) : 0;
  }
  uint32_t vGetExStyle(DesktopWindow w) override {
    return Get() != nullptr ? Get()->vGetExStyle(w) : 0;
  }
  std::string vGetTitle(DesktopWindow w, size_t nMax) override {
    return Get() != nullptr ? Get()->vGetTitle(w, nMax) : std::string();
  }
  bool vIsMaximized(DesktopWindow w) override { return Get() != nullptr && Get()->vIsMaximized(w); }
  void vMinimize(DesktopWindow w) override {
    if (Get() != nullptr) Get()->vMinimize(w);
  }
  void vRestore(DesktopWindow w) override {
    if (Get() != nullptr) Get()->vRestore(w);
  }
  void vMaximize(DesktopWindow w) override {
    if (Get() != nullptr) Get()->vMaximize(w);
  }
  bool vGetRect(DesktopWindow w, DesktopRect* prect) override {
    return Get() != nullptr && Get()->vGetRect(w, prect);
  }
  void vSetWindowPos(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) override {
    if (Get() != nullptr) Get()->vSetWindowPos(w, x, y, cx, cy);
  }
  void vMoveWindow(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) override {
    if (Get() != nullptr) Get()->vMoveWindow(w, x, y, cx, cy);
  }
  // With no desktop both outputs are set to 0, so callers never read uninitialised sizes.
  void vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) override {
    if (Get() != nullptr) {
      Get()->vGetScreenSize(pnWidth, pnHeight);
      return;
    }
    *pnWidth = 0;
    *pnHeight = 0;
  }
  DesktopFrame vGetFrame(DesktopWindow w) override {
    return Get() != nullptr ? Get()->vGetFrame(w) : DesktopFrame{};
  }
  DesktopRect vGetWorkArea() override {
    return Get() != nullptr ? Get()->vGetWorkArea() : DesktopRect{};
  }

 private:
  // The opened desktop (null when it cannot be opened); opens it once.
  IDesktopWindows* Get() {
    // fnOpen_ is cleared right after its one call, so a null result is final and later calls never
    // retry opening.
    if (fnOpen_) {
      pDesktop_ = fnOpen_();
      fnOpen_ = nullptr;
    }
    return pDesktop_.get();
  }

  std::function<std::unique_ptr<IDesktopWindows>()> fnOpen_;  // empty once called
  std::unique_ptr<IDesktopWindows> pDesktop_;                 // null until opened, or failed
};

}  // namespace

// fnOpen is only stored here; nothing is opened until the first interface call.
std::unique_ptr<IDesktopWindows> OpenLazyDesktop(
    std::function<std::unique_ptr<IDesktopWindows>()> fnOpen) {
  return std::make_unique<LazyDesktop>(std::move(fnOpen));
}

}  // namespace corvane::platform

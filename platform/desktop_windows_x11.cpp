// The X11 desktop: IDesktopWindows over Xlib and the EWMH hints of the
// window manager.
//
//   listing      _NET_CLIENT_LIST_STACKING (bottom to top, reversed; else
//                _NET_CLIENT_LIST), without DOCK and DESKTOP windows and
//                windows of other virtual desktops (_NET_WM_DESKTOP)
//   title        _NET_WM_NAME (UTF8_STRING), else WM_NAME
//   visible      viewable and not _NET_WM_STATE_HIDDEN
//   owner        WM_TRANSIENT_FOR
//   style        _NET_WM_WINDOW_TYPE: UTILITY -> kExToolWindow, DIALOG ->
//                kExDialog, any other -> kExAppWindow; state ABOVE ->
//                kExTopmost
//   maximised    _NET_WM_STATE_MAXIMIZED_VERT and _HORZ
//   minimise     WM_CHANGE_STATE IconicState (XIconifyWindow)
//   (un)maximise _NET_WM_STATE remove/add of both maximised states
//   geometry     the client window's origin on the root and its size
//   frame        _NET_FRAME_EXTENTS (left, right, top, bottom)
//   work area    _NET_WORKAREA of _NET_CURRENT_DESKTOP, else the screen
//   move/size    _NET_MOVERESIZE_WINDOW placing the frame so that the
//                client area lands on the rectangle (_NET_FRAME_EXTENTS),
//                else a configure request; raising and showing
//                _NET_ACTIVE_WINDOW
//
// X errors (a window closed meanwhile) are trapped by an error handler that
// records them and returns; they never end the program.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/desktop_windows.h"

namespace corvane::platform {
namespace {

int TrapXError(Display* /*pdpy*/, XErrorEvent* /*pev*/) {
  return 0;
}

constexpr long kSourcePager = 2;      // requests come from a pager-like tool
constexpr int kNorthWestGravity = 1;  // the request names the frame's corner
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr unsigned long kMaxFrame = 4096;  // pixels: larger extents are not believed

class X11Desktop : public IDesktopWindows {
 public:
  explicit X11Desktop(Display* pdpy) : pdpy_(pdpy), root_(DefaultRootWindow(pdpy)) {
    const char* aszNames[] = {"_NET_CLIENT_LIST_STACKING",
                              "_NET_CLIENT_LIST",
                              "_NET_WM_NAME",
                              "UTF8_STRING",
                              "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_STATE_MAXIMIZED_VERT",
                              "_NET_WM_STATE_MAXIMIZED_HORZ",
                              "_NET_WM_STATE_ABOVE",
                              "_NET_WM_WINDOW_TYPE",
                              "_NET_WM_WINDOW_TYPE_UTILITY",
                              "_NET_WM_WINDOW_TYPE_DIALOG",
                              "_NET_WM_WINDOW_TYPE_DOCK",
                              "_NET_WM_WINDOW_TYPE_DESKTOP",
                              "_NET_WM_DESKTOP",
                              "_NET_CURRENT_DESKTOP",
                              "_NET_MOVERESIZE_WINDOW",
                              "_NET_ACTIVE_WINDOW",
                              "_NET_SUPPORTED",
                              "_NET_FRAME_EXTENTS",
                              "_NET_WORKAREA"};
    XInternAtoms(pdpy_, const_cast<char**>(aszNames), kAtomCount, False, atoms_);
  }
  ~X11Desktop() override { XCloseDisplay(pdpy_); }

  std::vector<DesktopWindow> vEnumWindows() override {
    std::vector<unsigned long> v = Property(root_, atoms_[kClientListStacking], XA_WINDOW);
    bool bStacking = !v.empty();
    if (!bStacking) v = Property(root_, atoms_[kClientList], XA_WINDOW);
    if (bStacking) std::reverse(v.begin(), v.end());
    std::vector<unsigned long> vDesk = Property(root_, atoms_[kCurrentDesktop], XA_CARDINAL);
    unsigned long ulCurrent = vDesk.empty() ? 0 : vDesk[0];
    std::vector<DesktopWindow> vOut;
    for (unsigned long w : v) {
      std::vector<unsigned long> vTypes = Property(w, atoms_[kWindowType], XA_ATOM);
      bool bSkip = false;
      for (unsigned long a : vTypes) {
        if (a == atoms_[kTypeDock] || a == atoms_[kTypeDesktop]) bSkip = true;
      }
      std::vector<unsigned long> vOn = Property(w, atoms_[kWmDesktop], XA_CARDINAL);
      if (!vOn.empty() && vOn[0] != 0xFFFFFFFFul && !vDesk.empty() && vOn[0] != ulCurrent) {
        bSkip = true;
      }
      if (!bSkip) vOut.push_back(w);
    }
    return vOut;
  }

  bool vIsWindow(DesktopWindow w) override {
    XWindowAttributes xwa;
    return w != 0 && XGetWindowAttributes(pdpy_, w, &xwa) != 0;
  }

  bool vIsVisible(DesktopWindow w) override {
    XWindowAttributes xwa;
    if (w == 0 || XGetWindowAttributes(pdpy_, w, &xwa) == 0) return false;
    if (xwa.map_state != IsViewable) return false;
    return !HasState(w, atoms_[kStateHidden]);
  }

  // Every listed window is a managed top-level window.
  DesktopWindow vGetParent(DesktopWindow /*w*/) override { return 0; }

  DesktopWindow vGetOwner(DesktopWindow w) override {
    Window wOwner = None;
    if (w == 0 || XGetTransientForHint(pdpy_, w, &wOwner) == 0) return 0;
    if (wOwner == None || wOwner == root_ || !vIsWindow(wOwner)) return 0;
    return wOwner;
  }

  uint32_t vGetExStyle(DesktopWindow w) override {
    uint32_t n = 0;
    std::vector<unsigned long> vTypes = Property(w, atoms_[kWindowType], XA_ATOM);
    for (unsigned long a : vTypes) {
      if (a == atoms_[kTypeUtility]) {
        n |= kExToolWindow;
      } else if (a == atoms_[kTypeDialog]) {
        n |= kExDialog;
      } else {
        n |= kExAppWindow;
      }
    }
    if (vTypes.empty()) n |= kExAppWindow;
    if (HasState(w, atoms_[kStateAbove])) n |= kExTopmost;
    return n;
  }

  std::string vGetTitle(DesktopWindow w, size_t nMax) override {
    std::string str = StringProperty(w, atoms_[kWmName], atoms_[kUtf8String]);
    if (str.empty()) str = StringProperty(w, XA_WM_NAME, AnyPropertyType);
    return CutUtf8(std::move(str), nMax);
  }

  bool vIsMaximized(DesktopWindow w) override {
    return HasState(w, atoms_[kMaxVert]) && HasState(w, atoms_[kMaxHorz]);
  }

  void vMinimize(DesktopWindow w) override {
    XIconifyWindow(pdpy_, w, DefaultScreen(pdpy_));
    XSync(pdpy_, False);
  }

  void vRestore(DesktopWindow w) override {
    SendState(w, kStateRemove);
    // The rectangle is read next: give the window manager time to apply.
    WaitUntil([&] { return !vIsWindow(w) || !vIsMaximized(w); });
  }

  void vMaximize(DesktopWindow w) override {
    SendState(w, kStateAdd);
    WaitUntil([&] { return !vIsWindow(w) || vIsMaximized(w); });
  }

  bool vGetRect(DesktopWindow w, DesktopRect* prect) override {
    XWindowAttributes xwa;
    if (w == 0 || XGetWindowAttributes(pdpy_, w, &xwa) == 0) return false;
    int x = 0;
    int y = 0;
    Window wChild = None;
    if (!XTranslateCoordinates(pdpy_, w, root_, 0, 0, &x, &y, &wChild)) return false;
    *prect = DesktopRect{x, y, x + xwa.width, y + xwa.height};
    return true;
  }

  void vSetWindowPos(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) override {
    MoveResize(w, x, y, cx, cy);
    if (Supported(atoms_[kActiveWindow])) {
      SendRootMessage(w, atoms_[kActiveWindow], kSourcePager, CurrentTime, 0, 0, 0);
    } else {
      XMapRaised(pdpy_, w);
    }
    XSync(pdpy_, False);
  }

  void vMoveWindow(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) override {
    MoveResize(w, x, y, cx, cy);
    XSync(pdpy_, False);
  }

  void vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) override {
    *pnWidth = DisplayWidth(pdpy_, DefaultScreen(pdpy_));
    *pnHeight = DisplayHeight(pdpy_, DefaultScreen(pdpy_));
  }

  DesktopFrame vGetFrame(DesktopWindow w) override {
    std::vector<unsigned long> v = Property(w, atoms_[kFrameExtents], XA_CARDINAL);
    // A frame thicker than a screen is no frame a window manager draws.
    if (v.size() != 4 || *std::max_element(v.begin(), v.end()) >= kMaxFrame) return {};
    auto n = [&](size_t i) { return static_cast<int32_t>(v[i]); };
    return DesktopFrame{n(0), n(2), n(1), n(3)};
  }

  DesktopRect vGetWorkArea() override {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    vGetScreenSize(&nWidth, &nHeight);
    const DesktopRect rectScreen{0, 0, nWidth, nHeight};
    // Four cardinals (x, y, width, height) per virtual desktop.
    std::vector<unsigned long> v = Property(root_, atoms_[kWorkArea], XA_CARDINAL);
    std::vector<unsigned long> vDesk = Property(root_, atoms_[kCurrentDesktop], XA_CARDINAL);
    const size_t nDesk = vDesk.empty() ? 0 : vDesk[0];
    if (nDesk >= v.size() / 4) return rectScreen;
    const unsigned long* p = v.data() + nDesk * 4;
    if (p[0] >= kMaxFrame * 16 || p[1] >= kMaxFrame * 16 || p[2] == 0 || p[3] == 0 ||
        p[2] > static_cast<unsigned long>(nWidth) || p[3] > static_cast<unsigned long>(nHeight))
      return rectScreen;
    const auto x = static_cast<int32_t>(p[0]);
    const auto y = static_cast<int32_t>(p[1]);
    return DesktopRect{x, y, x + static_cast<int32_t>(p[2]), y + static_cast<int32_t>(p[3])};
  }

 private:
  enum {
    kClientListStacking,
    kClientList,
    kWmName,
    kUtf8String,
    kWmState,
    kStateHidden,
    kMaxVert,
    kMaxHorz,
    kStateAbove,
    kWindowType,
    kTypeUtility,
    kTypeDialog,
    kTypeDock,
    kTypeDesktop,
    kWmDesktop,
    kCurrentDesktop,
    kMoveResize,
    kActiveWindow,
    kSupported,
    kFrameExtents,
    kWorkArea,
    kAtomCount
  };

  // The items of a 32-bit property (at most 64 Ki items); empty when absent.
  std::vector<unsigned long> Property(Window w, Atom aName, Atom aType) {
    std::vector<unsigned long> v;
    if (w == 0) return v;
    Atom aActual = None;
    int nFormat = 0;
    unsigned long ulItems = 0;
    unsigned long ulAfter = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(pdpy_, w, aName, 0, 65536, False, aType, &aActual, &nFormat, &ulItems,
                           &ulAfter, &pData) == Success &&
        pData != nullptr && nFormat == 32) {
      // Format 32 items come as longs whatever the long's width.
      const unsigned long* p = reinterpret_cast<const unsigned long*>(pData);
      v.assign(p, p + ulItems);
    }
    if (pData) XFree(pData);
    return v;
  }

  // An 8-bit text property, at most 64 KiB.
  std::string StringProperty(Window w, Atom aName, Atom aType) {
    std::string str;
    if (w == 0) return str;
    Atom aActual = None;
    int nFormat = 0;
    unsigned long ulItems = 0;
    unsigned long ulAfter = 0;
    unsigned char* pData = nullptr;
    if (XGetWindowProperty(pdpy_, w, aName, 0, 16384, False, aType, &aActual, &nFormat, &ulItems,
                           &ulAfter, &pData) == Success &&
        pData != nullptr && nFormat == 8) {
      str.assign(reinterpret_cast<const char*>(pData), ulItems);
    }
    if (pData) XFree(pData);
    return str;
  }

  bool HasState(Window w, Atom aState) {
    std::vector<unsigned long> v = Property(w, atoms_[kWmState], XA_ATOM);
    return std::find(v.begin(), v.end(), aState) != v.end();
  }

  bool Supported(Atom a) {
    if (vSupported_.empty()) vSupported_ = Property(root_, atoms_[kSupported], XA_ATOM);
    return std::find(vSupported_.begin(), vSupported_.end(), a) != vSupported_.end();
  }

  void SendRootMessage(Window w, Atom aType, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = aType;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(pdpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }

  void SendState(Window w, long lAction) {
    SendRootMessage(w, atoms_[kWmState], lAction, static_cast<long>(atoms_[kMaxVert]),
                    static_cast<long>(atoms_[kMaxHorz]), kSourcePager, 0);
    XSync(pdpy_, False);
  }

  void MoveResize(Window w, int32_t x, int32_t y, int32_t cx, int32_t cy) {
    if (cx < 1) cx = 1;
    if (cy < 1) cy = 1;
    if (Supported(atoms_[kMoveResize])) {
      // Window managers differ in how they honour static gravity: the frame
      // is placed instead (north-west gravity), its corner found from the
      // frame extents (left, right, top, bottom), so that the client area
      // lands on (x, y) whatever the decoration.
      std::vector<unsigned long> vExt = Property(w, atoms_[kFrameExtents], XA_CARDINAL);
      if (vExt.size() == 4 && vExt[0] < 4096 && vExt[2] < 4096) {
        x -= static_cast<int32_t>(vExt[0]);
        y -= static_cast<int32_t>(vExt[2]);
      }
      // Gravity in bits 0-7, x/y/width/height present in bits 8-11, the
      // source in bits 12-13.
      long lFlags = kNorthWestGravity | (0xFl << 8) | (kSourcePager << 12);
      SendRootMessage(w, atoms_[kMoveResize], lFlags, x, y, cx, cy);
    } else {
      XMoveResizeWindow(pdpy_, w, x, y, static_cast<unsigned>(cx), static_cast<unsigned>(cy));
    }
  }

  // Polls fn (up to one second) while the window manager works.
  template <typename Fn>
  void WaitUntil(Fn fn) {
    for (int i = 0; i < 100 && !fn(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Display* pdpy_;                          // owned
  Window root_;                            // the default screen's root
  Atom atoms_[kAtomCount];                 // interned names, by the enum
  std::vector<unsigned long> vSupported_;  // _NET_SUPPORTED, read once
};

}  // namespace

std::unique_ptr<IDesktopWindows> OpenX11Desktop(const char* szDisplay, std::string* pstrError) {
  Display* pdpy = XOpenDisplay(szDisplay);
  if (pdpy == nullptr) {
    if (pstrError) *pstrError = "cannot open the X display";
    return nullptr;
  }
  // Windows may close at any time: their errors are expected, not fatal.
  XSetErrorHandler(TrapXError);
  return std::make_unique<X11Desktop>(pdpy);
}

}  // namespace corvane::platform

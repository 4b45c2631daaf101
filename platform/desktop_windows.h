// The desktop's top-level windows as the desktop organiser sees them: an
// interface (IDesktopWindows), an in-memory desktop for tests
// (MemoryDesktop) and the X11 desktop over Xlib and the EWMH hints
// (OpenX11Desktop, desktop_windows_x11.cpp).
//
// Windows are opaque handles (0: none). Rectangles are client rectangles in
// root pixels, edges left/top inclusive and right/bottom exclusive; moves
// place the client area itself (the frame is kept out of the arithmetic, as
// static gravity would), so a rectangle read back
// after a move is the rectangle moved to, whatever frame the window manager
// draws. The frame itself is told by vGetFrame, so that a caller can lay
// out what the user sees (frames) and move client areas inside them.
//
// Ownership: the caller owns what Open*/new gives. Threading: one thread at
// a time per object. Errors: a handle that is no window (closed meanwhile)
// reads as invisible, empty and without rectangle; operations on it do
// nothing. X errors are trapped, never fatal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::platform {

using DesktopWindow = uintptr_t;

// Extended style bits of a window (as a desktop organiser tests them).
inline constexpr uint32_t kExDialog = 0x00000001;      // type DIALOG
inline constexpr uint32_t kExTopmost = 0x00000008;     // state ABOVE
inline constexpr uint32_t kExToolWindow = 0x00000080;  // type UTILITY
inline constexpr uint32_t kExAppWindow = 0x00040000;   // type NORMAL (or any other type)

struct DesktopRect {
  int32_t left = 0;    // first column
  int32_t top = 0;     // first row
  int32_t right = 0;   // one past the last column
  int32_t bottom = 0;  // one past the last row
};

// The window manager's frame around a client area: its thickness on each
// side, in pixels.
struct DesktopFrame {
  int32_t left = 0;    // left border
  int32_t top = 0;     // title bar and top border
  int32_t right = 0;   // right border
  int32_t bottom = 0;  // bottom border
};

class IDesktopWindows {
 public:
  virtual ~IDesktopWindows() = default;
  // The managed top-level windows of the current virtual desktop, top of
  // the stacking order first. Docks and desktop windows are never listed.
  virtual std::vector<DesktopWindow> vEnumWindows() = 0;
  virtual bool vIsWindow(DesktopWindow w) = 0;
  // Mapped and neither hidden nor minimised.
  virtual bool vIsVisible(DesktopWindow w) = 0;
  // The parent window of a child window; 0 for a top-level window.
  virtual DesktopWindow vGetParent(DesktopWindow w) = 0;
  // The owner (transient-for) window; 0 when none.
  virtual DesktopWindow vGetOwner(DesktopWindow w) = 0;
  // The kEx* bits.
  virtual uint32_t vGetExStyle(DesktopWindow w) = 0;
  // The title, UTF-8, at most nMax bytes (cut at a character boundary).
  virtual std::string vGetTitle(DesktopWindow w, size_t nMax) = 0;
  virtual bool vIsMaximized(DesktopWindow w) = 0;
  virtual void vMinimize(DesktopWindow w) = 0;
  // Ends a maximised state (the window returns to its restored rectangle).
  virtual void vRestore(DesktopWindow w) = 0;
  virtual void vMaximize(DesktopWindow w) = 0;
  // False when w is no window (prect untouched).
  virtual bool vGetRect(DesktopWindow w, DesktopRect* prect) = 0;
  // Moves and sizes the client area, raises the window to the top and
  // shows it.
  virtual void vSetWindowPos(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) = 0;
  // Moves and sizes the client area without changing the stacking order.
  virtual void vMoveWindow(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) = 0;
  virtual void vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) = 0;
  // The frame the window manager draws around w; all 0 when it draws none
  // or w is no window.
  virtual DesktopFrame vGetFrame(DesktopWindow w) = 0;
  // The part of the screen that no panel or dock reserves; the whole screen
  // when the window manager does not say.
  virtual DesktopRect vGetWorkArea() = 0;
};

// A desktop held in memory. The stacking order is vOrder (top first);
// vSetWindowPos moves a window to its front. Every call is appended to
// vCalls as text ("pos 3 0 0 820 738", "min 4", "restore 5", "max 5",
// "move 3 ...") so tests can see what was done.
class MemoryDesktop : public IDesktopWindows {
 public:
  struct Window {
    bool bVisible = true;              // mapped, not minimised
    DesktopWindow wParent = 0;         // child windows only
    DesktopWindow wOwner = 0;          // transient-for
    uint32_t nExStyle = kExAppWindow;  // kEx* bits
    std::string strTitle;              // UTF-8
    bool bMaximized = false;           // both maximised states
    bool bMinimized = false;           // iconic
    DesktopRect rect;                  // client rectangle
    DesktopRect rectRestored;          // the rectangle before maximising
    DesktopFrame frame;                // the window manager's frame around it
  };

  int32_t nScreenWidth = 1024;                 // root width
  int32_t nScreenHeight = 768;                 // root height
  DesktopRect rectWork;                        // the work area; empty: the whole screen
  std::map<DesktopWindow, Window> mapWindows;  // every existing window
  std::vector<DesktopWindow> vOrder;           // listed windows, top first
  std::vector<std::string> vCalls;             // what was asked, in order

  // Adds window w at the bottom of the stacking order.
  void Add(DesktopWindow w, const Window& win) {
    mapWindows[w] = win;
    vOrder.push_back(w);
  }
  // Closes w: it is no window any more.
  void Close(DesktopWindow w);

  std::vector<DesktopWindow> vEnumWindows() override { return vOrder; }
  bool vIsWindow(DesktopWindow w) override { return mapWindows.count(w) != 0; }
  bool vIsVisible(DesktopWindow w) override;
  DesktopWindow vGetParent(DesktopWindow w) override;
  DesktopWindow vGetOwner(DesktopWindow w) override;
  uint32_t vGetExStyle(DesktopWindow w) override;
  std::string vGetTitle(DesktopWindow w, size_t nMax) override;
  bool vIsMaximized(DesktopWindow w) override;
  void vMinimize(DesktopWindow w) override;
  void vRestore(DesktopWindow w) override;
  void vMaximize(DesktopWindow w) override;
  bool vGetRect(DesktopWindow w, DesktopRect* prect) override;
  void vSetWindowPos(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) override;
  void vMoveWindow(DesktopWindow w, int32_t x, int32_t y, int32_t cx, int32_t cy) override;
  void vGetScreenSize(int32_t* pnWidth, int32_t* pnHeight) override {
    *pnWidth = nScreenWidth;
    *pnHeight = nScreenHeight;
  }
  DesktopFrame vGetFrame(DesktopWindow w) override;
  DesktopRect vGetWorkArea() override;

 private:
  Window* Find(DesktopWindow w);
};

// Cuts a UTF-8 text to at most nMax bytes without splitting a character.
std::string CutUtf8(std::string str, size_t nMax);

// The desktop of the X display szDisplay (null: $DISPLAY). Returns null and
// sets *pstrError when the display cannot be opened.
std::unique_ptr<IDesktopWindows> OpenX11Desktop(const char* szDisplay, std::string* pstrError);

// A desktop that is opened by fnOpen at its first use, not before (a
// program that may never need it does not pay for it at start). fnOpen is
// called once; when it gives null, the desktop has no windows: lists are
// empty, queries answer false, 0 or "", operations do nothing, and the
// screen size is 0 x 0. Same threading as the desktop it opens.
// REQUIRES: fnOpen is not empty.
std::unique_ptr<IDesktopWindows> OpenLazyDesktop(
    std::function<std::unique_ptr<IDesktopWindows>()> fnOpen);

}  // namespace corvane::platform

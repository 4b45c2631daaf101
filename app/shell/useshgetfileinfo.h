// The shell services of the toolbar: file icons by name (CUseShGetFileInfo
// and the process-wide system image list), the notification-area (tray)
// icon record (NotifyTrayIcon over a TrayHost), and the transparent bitmap
// painter (DrawBitmapTransparent over the raster device layer).
//
// File icons. An icon is chosen from a path's name alone (its extension);
// the file is never opened or looked at, so it need not exist; a name
// without an extension (no '.' with text on both sides) gets the generic
// icon without a look at the MIME database. The name is
// the text after the last '\' or '/', so Windows-style paths such as
// C:\Docs\plan.txt work as well as POSIX ones. Its MIME type comes from the
// shared MIME database by file-name globs; the icon comes from the current
// icon theme through the chain: the type's icon name, then its generic
// icon name, then our own fixed generic file icon. Every MIME type gets one
// index, stable for the life of the process; a name whose type is unknown
// gets kGenericFileIconIndex. Large and small lists share the indices.
//
// Threading. GetSystemImageList, GetFileIconIndex and the list's Count()
// and MimeTypeName() may be called from any thread. IconName() and Icon()
// consult the icon theme and must run on the GUI thread with a
// QGuiApplication in place.
//
// Program icons. GetProgramIconIndex looks at the file system as well: the
// program of a command line that has a desktop entry (matched by the
// entry's Exec program or TryExec, in $XDG_DATA_HOME/applications and
// $XDG_DATA_DIRS/*/applications) gets that entry's icon; another
// executable file gets the executable icon; anything else falls back to the
// icon by name (GetFileIconIndex). ItemExists tells whether a program or
// document is there. Both may be called from any thread.
//
// Tray. NotifyTrayIcon fills a NotifyIconData record and hands it to the
// process-wide TrayHost (the view installs the real one with the window;
// tests install a recording host). Without a host it fails.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/shell/rasterdc.h"
#include "app/toolbar_ids.h"

namespace corvane::vantrel {

// The index of the fixed generic file icon in the system image list.
inline constexpr int32_t kGenericFileIconIndex = 0;
inline constexpr int32_t kLargeIconSize = 32;
inline constexpr int32_t kSmallIconSize = 16;

// The process-wide list of file icons; one object for large and one for
// small icons, sharing the indices. Never destroyed.
class SystemImageList {
 public:
  SystemImageList(const SystemImageList&) = delete;
  SystemImageList& operator=(const SystemImageList&) = delete;

  bool isSmall() const { return bSmall_; }
  // kLargeIconSize or kSmallIconSize.
  int32_t iconSize() const { return bSmall_ ? kSmallIconSize : kLargeIconSize; }

  // The number of indices handed out so far (at least 1: the generic icon).
  int32_t Count() const;
  // The theme icon name an index resolves to; "" for the fixed generic icon
  // and for an index out of range. REQUIRES: GUI thread, a QGuiApplication.
  QString IconName(int32_t nIndex) const;
  // The MIME type an index stands for; "" for the generic icon and out of
  // range.
  QString MimeTypeName(int32_t nIndex) const;
  // The icon of an index (the fixed generic icon when out of range).
  // REQUIRES: GUI thread, a QGuiApplication exists.
  QIcon Icon(int32_t nIndex) const;
  // Whether Icon(nIndex) is known without asking the icon theme: true for
  // the generic icon, out of range and an index whose theme icon was
  // looked up already (by Icon or IconName). Any thread.
  bool IsResolved(int32_t nIndex) const;

 private:
  friend class CUseShGetFileInfo;
  explicit SystemImageList(bool bSmall) : bSmall_(bSmall) {}
  bool bSmall_;
};

class CUseShGetFileInfo {
 public:
  CUseShGetFileInfo() = default;
  virtual ~CUseShGetFileInfo();

  // The process-wide image list of large (or small) icons. Never null; the
  // list belongs to the process and must not be deleted.
  SystemImageList* GetSystemImageList(bool bSmall);

  // The image-list index of the icon for szPath, chosen from its name alone
  // (see the file comment). Null, empty or unknown names give
  // kGenericFileIconIndex. Indices are the same for bSmall true and false.
  int32_t GetFileIconIndex(const char* szPath, bool bSmall);

  // The index for the program of a command line (its first argument, see
  // ProgramOfCommandLine): the icon of its desktop entry, else the
  // executable icon for an executable file (found on PATH when the name
  // holds no '/'), else GetFileIconIndex of the whole text. Null gives
  // kGenericFileIconIndex.
  int32_t GetProgramIconIndex(const char* szCommandLine, bool bSmall);
};

// The program of a command line: the text up to the first blank or tab
// outside double quotes, the quotes removed; a text that is itself an
// existing file (a path with blanks) is taken whole.
std::string ProgramOfCommandLine(std::string_view svCommandLine);

// The full path of a program: svProgram itself when it holds a '/' and
// names a regular file, else the program corvane::platform::FindOnPath
// finds on $PATH (never in the current directory); "" when there is none.
std::string FindProgram(std::string_view svProgram);

// The Icon value of the first desktop entry (searched in
// $XDG_DATA_HOME/applications, default ~/.local/share/applications, then
// each of $XDG_DATA_DIRS/applications, default /usr/local/share:/usr/share)
// whose TryExec or Exec program names svProgram: the same text, or the same
// file name when one side holds no '/'. Entries with Hidden=true and
// entries without an Icon are skipped; only the top level of each folder is
// read, its entries in name order. "" when none.
// Reads at most corvane::platform::kDesktopEntryMaxBytes bytes of each
// entry.
std::string FindDesktopEntryIcon(std::string_view svProgram);

// Whether the item is there: for bCommandLine the program of the command
// line (FindProgram), else the path itself (any kind of file or folder).
// Empty texts are not there; an address of another scheme than file
// ("https://...") always is.
bool ItemExists(std::string_view svItem, bool bCommandLine);

// ---------------------------------------------------------------------------
// Tray icon.

using WindowHandle = uintptr_t;

// Messages of NotifyTrayIcon.
inline constexpr uint32_t kNimAdd = 0;
inline constexpr uint32_t kNimModify = 1;
inline constexpr uint32_t kNimDelete = 2;

// Flags of NotifyIconData::uFlags.
inline constexpr uint32_t kNifMessage = 1;
inline constexpr uint32_t kNifIcon = 2;
inline constexpr uint32_t kNifTip = 4;

// The record's size as the shell's layout gives it.
inline constexpr uint32_t kNotifyIconDataSize = 488;
// The toolbar's tray icon tip (its resource and callback message are in
// app/toolbar_ids.h).
inline constexpr char kTrayTip[] = "Lumora Toolbar";
inline constexpr uint32_t kTrayTipSize = 128;

struct NotifyIconData {
  uint32_t cbSize = kNotifyIconDataSize;
  WindowHandle hWnd = 0;
  uint32_t uID = 0;  // the icon's resource number
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  QIcon hIcon;                    // the icon resource of uID (null when there is none)
  char szTip[kTrayTipSize] = {};  // always terminated
};

// Shows icons in the notification area. Icons are identified by
// (hWnd, uID).
class TrayHost {
 public:
  virtual ~TrayHost();
  // Adds, changes or deletes an icon. Returns true on success; adding an
  // icon that is already shown and deleting or changing one that is not
  // fail (and change nothing).
  virtual bool vNotify(uint32_t nMessage, const NotifyIconData& nid) = 0;
};

// Installs the process-wide host (null: none) and returns the previous one.
// The caller keeps ownership and must uninstall it before destroying it.
TrayHost* SetTrayHost(TrayHost* pHost);
TrayHost* GetTrayHost();

// Fills the record (size 488, hWnd, uID = nIconId, flags message|icon|tip,
// callback 1026, the icon resource nIconId, tip "Lumora Toolbar") and passes
// nMessage (kNimAdd, kNimModify, kNimDelete) to the installed host.
// Returns 1 on success, 0 on failure or when no host is installed.
int32_t NotifyTrayIcon(uint32_t nMessage, uint32_t nIconId, WindowHandle hWnd);

// ---------------------------------------------------------------------------
// Transparent bitmap painter.

// Paints bitmap at (nLeft, nTop) of pdc, leaving every pixel of the colour
// crTransparent unpainted (the target shows through). The bitmap is left
// unchanged. Nothing happens when pdc or bitmap is null.
void DrawBitmapTransparent(RasterDC* pdc, const std::shared_ptr<RasterBitmap>& bitmap,
                           int32_t nLeft, int32_t nTop, COLORREF crTransparent);

// The logo's transparent colour as a COLORREF (red 212, green 208, blue
// 199: 13095124); its place is kLogoLeft, kLogoTop of app/toolbar_ids.h.
inline constexpr COLORREF kLogoTransparent =
    MakeColorRef(kLogoTransparentRed, kLogoTransparentGreen, kLogoTransparentBlue);

}  // namespace corvane::vantrel

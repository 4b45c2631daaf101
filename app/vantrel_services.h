// What the tool window asks of the system: starting programs and opening
// documents (IVantrelLauncher), its lists, settings, autostart entry and
// link (IVantrelStores), and the desktop shell's icons, file checks and
// notification-area icon (IVantrelShell). CVantrelDlg talks to the system
// only through these three, so tests hand it fakes; the program hands it
// PlatformLauncher, RegistryStores and DesktopShell, which call
// platform/process.h, the stores of app/stores and the shell of app/shell.
//
// Threading. The real implementations may be called from any thread; the
// tool window calls them on its user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/stores/recentlist.h"

namespace corvane::vantrel {

class IVantrelLauncher {
 public:
  virtual ~IVantrelLauncher() = default;
  // Starts the program of a command line (RunProcess); the tool window
  // passes nWait 0 and ignores the result. A start that fails is told on
  // standard error with its reason, by this call and by vShellOpen alike
  // (the tool window adds only what the launcher cannot see: an item that
  // is gone).
  virtual int32_t vRunProcess(const std::string& strCommandLine, int32_t nWait) = 0;
  // Opens a file, folder or address with the verb "open" (ShellOpen);
  // returns 0 when it was handed on. The text may carry one pair of
  // enclosing double quotes.
  virtual int32_t vShellOpen(const std::string& strFile) = 0;
  // The full path of the running executable.
  virtual std::string vGetModuleFileName() = 0;
};

class IVantrelStores {
 public:
  virtual ~IVantrelStores() = default;

  // The five slots of list nList (kListRecentApps...); a list that cannot
  // be read, or another number, leaves *pSlots all empty.
  virtual void vReadList(int32_t nList, RecentSlots* pSlots) = 0;
  // The list store's operations; failures are ignored by the window.
  virtual void vAddRecentApp(const std::string& strPath, const std::string& strTitle) = 0;
  virtual void vAddRecentDoc(const std::string& strEntry) = 0;
  virtual void vAddFavorite(const std::string& strPath, const std::string& strTitle) = 0;
  virtual void vRemoveRecentApp(const std::string& strPath, const std::string& strTitle) = 0;
  virtual void vRemoveRecentDoc(const std::string& strEntry) = 0;
  virtual void vRemoveFavorite(const std::string& strEntry) = 0;

  // The toolbar's numeric settings ("ExpertMode", "DisableToolbar", ...);
  // a missing value reads as 0.
  virtual int16_t vReadTaskbarValue(const char* szName) = 0;
  // The same, nDefault when the value is absent.
  virtual int16_t vReadTaskbarValueOr(const char* szName, int16_t nDefault) = 0;
  // Runs fn with the reads it makes taken from one snapshot of the store
  // (one read transaction for all of them instead of one each). fn must not
  // write to the store. Stores without snapshots just run fn.
  virtual void vReadTogether(const std::function<void()>& fn) { fn(); }
  virtual void vWriteTaskbarValue(const char* szName, int16_t nValue) = 0;
  // The autostart entry.
  virtual bool vSetStartupEntry(const char* szName, const std::string& strCommandLine) = 0;
  virtual bool vRemoveStartupEntry(const char* szName) = 0;
  // The suite's solution address (the default one when none is stored).
  virtual std::string vReadSolutionUrl() = 0;
};

// The desktop shell's services for the tool window: icons, whether an
// entry's program or document is there, and the notification-area icon.
class IVantrelShell {
 public:
  virtual ~IVantrelShell() = default;

  // The large-icon index of a path, chosen by its name (CUseShGetFileInfo).
  virtual int32_t vGetFileIconIndex(const std::string& strPath) = 0;
  // The large-icon index of the program of a command line: its desktop
  // entry's icon, the executable icon, or else the icon by name.
  virtual int32_t vGetProgramIconIndex(const std::string& strCommandLine) = 0;
  // Whether a program (bCommandLine: the program of that command line) or
  // a document, folder or address is there.
  virtual bool vItemExists(const std::string& strItem, bool bCommandLine) = 0;
  // Adds (bAdd) or removes the notification-area icon of window hWnd.
  virtual void vNotifyTrayIcon(bool bAdd, uintptr_t hWnd) = 0;
};

// A shell without a desktop: every path gets icon index 0, every item is
// there, and there is no notification-area icon.
class PlainShell : public IVantrelShell {
 public:
  int32_t vGetFileIconIndex(const std::string&) override { return 0; }
  int32_t vGetProgramIconIndex(const std::string&) override { return 0; }
  bool vItemExists(const std::string&, bool) override { return true; }
  void vNotifyTrayIcon(bool, uintptr_t) override {}
};

// The real launcher over platform/process.h.
class PlatformLauncher : public IVantrelLauncher {
 public:
  int32_t vRunProcess(const std::string& strCommandLine, int32_t nWait) override;
  int32_t vShellOpen(const std::string& strFile) override;
  std::string vGetModuleFileName() override;
};

// The real stores over app/stores (the desktop's services are apart:
// DesktopShell in app/view/desktop_shell.h).
//
// Failures are not silent: the first time the lists cannot be read (a
// damaged or unreadable store file; a store that does not exist yet is no
// failure), the first time a change cannot be stored, and the first time
// the autostart entry cannot be changed, a one-line text naming the store
// file and the reason goes to standard error, becomes _get_strProblem and
// is handed to the problem function (the window shows it above the list).
// An entry too long to keep is no store failure (the tool window says so).
class RegistryStores : public IVantrelStores {
 public:
  // Told each new problem text (without "vantrel: " and newline). May be
  // called on any thread that calls the stores.
  using ProblemFn = std::function<void(const std::string& strProblem)>;
  void _set_fnProblem(ProblemFn fn);
  // The latest problem text, or "" while there was none.
  std::string _get_strProblem() const;

  void vReadList(int32_t nList, RecentSlots* pSlots) override;
  void vAddRecentApp(const std::string& strPath, const std::string& strTitle) override;
  void vAddRecentDoc(const std::string& strEntry) override;
  void vAddFavorite(const std::string& strPath, const std::string& strTitle) override;
  void vRemoveRecentApp(const std::string& strPath, const std::string& strTitle) override;
  void vRemoveRecentDoc(const std::string& strEntry) override;
  void vRemoveFavorite(const std::string& strEntry) override;
  int16_t vReadTaskbarValue(const char* szName) override;
  int16_t vReadTaskbarValueOr(const char* szName, int16_t nDefault) override;
  void vReadTogether(const std::function<void()>& fn) override;
  void vWriteTaskbarValue(const char* szName, int16_t nValue) override;
  bool vSetStartupEntry(const char* szName, const std::string& strCommandLine) override;
  bool vRemoveStartupEntry(const char* szName) override;
  std::string vReadSolutionUrl() override;

 private:
  enum ProblemKind { kProblemRead, kProblemWrite, kProblemStartup, kProblemKinds };
  // Reports a failed list or settings operation (once per kind).
  void CheckStore(ProblemKind kind, int32_t nStatus);
  void Report(ProblemKind kind, const std::string& strProblem);

  mutable std::mutex mtx_;               // guards the three below
  ProblemFn fnProblem_;                  // may be empty
  std::string strProblem_;               // the latest problem, or ""
  bool abReported_[kProblemKinds] = {};  // by ProblemKind
};

}  // namespace corvane::vantrel

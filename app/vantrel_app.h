// The toolbar process's application object (CVantrelApp) and its module
// object (CVantrelModule): the start-up decision (one toolbar per user
// session, the automatic start and the "DisableToolbar" setting), the
// registration switches of the command line, and the hand-over to the tool
// window, which runs modally; the process ends when it ends.
//
// The tool window is not created here: main installs a runner with
// _set_pfnRunDialog (the Qt window in the program, a fake in tests). Without
// one the application shows nothing and waits until it is asked to quit
// (RequestQuit, or SIGTERM/SIGINT once InstallQuitSignalHandlers ran).
//
// Threading. Everything runs on the main thread, except RequestQuit, which
// any thread and a signal handler may call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/stores/recentlist.h"  // kVantrelEventName
#include "platform/named_event.h"

namespace corvane::vantrel {

// The flags of a command line, as the framework's parser reads them: a flag
// is an argument that starts with '/' or '-'; the rest of it is compared
// without regard to letter case. Unknown flags and plain words are ignored.
struct VantrelCommandLineInfo {
  enum ShellCommand : int32_t { kNothing = 0, kAppRegister = 1, kAppUnregister = 2 };

  bool bRunEmbedded = false;              // "Embedding"
  bool bRunAutomated = false;             // "Automation"
  ShellCommand nShellCommand = kNothing;  // "Regserver"; "Unregserver" or "Unregister"
};

// Parses the arguments (without the program path) into *pInfo.
void ParseVantrelCommandLine(const std::vector<std::string>& args, VantrelCommandLineInfo* pInfo);

// True when one of the arguments (never the program path) contains "-auto",
// with the letters A-Z compared without regard to case: "-AUTO" and
// "-autostart" count, "/auto" does not.
bool HasAutoStartSwitch(const std::vector<std::string>& args);

// The module object: the application identity and its registration.
//
// Registration writes, under HKEY_CLASSES_ROOT of the registry store:
//   AppID\{3C7E91A2-5D04-4B8F-A16E-92D0C4B7E835}   default value "Vantrel"
//   AppID\Vantrel.EXE                               "AppID" = the AppID text
// Unregistration removes these two keys and never "AppID" itself. The text
// values are REG_SZ without a terminator.
class CVantrelModule {
 public:
  static constexpr char kAppId[] = "{3C7E91A2-5D04-4B8F-A16E-92D0C4B7E835}";
  static constexpr char kLibId[] = "{8A1F6C33-27B9-4E50-9D2A-61C5E0F4B917}";

  // The process serves no classes: registering the (empty) class table
  // always succeeds and returns 0; a negative result would be a failure.
  int32_t RegisterClassObjects();
  void RevokeClassObjects();

  // Writes (bRegister) or removes the AppID keys above. Returns the first
  // registry status that was not a success (a key already absent is not a
  // failure when removing), or 0.
  int32_t UpdateRegistryAppId(bool bRegister);

  // The server registration: the class table is empty and the type library
  // holds no types, so there is nothing to record beyond the AppID keys.
  int32_t RegisterServer() { return 0; }
  int32_t UnregisterServer() { return 0; }
};

class CVantrelApp {
 public:
  // Shows the tool window modally; returns when it has ended. Its result is
  // not used.
  using RunDialogFn = std::function<int(bool bAutoStart)>;
  // Runs the message loop without a window (Embedding/Automation); returns
  // the exit code.
  using RunMessageLoopFn = std::function<int()>;

  CVantrelApp();
  ~CVantrelApp();
  CVantrelApp(const CVantrelApp&) = delete;
  CVantrelApp& operator=(const CVantrelApp&) = delete;

  void _set_pfnRunDialog(RunDialogFn pfn) { pfnRunDialog_ = std::move(pfn); }
  void _set_pfnRunMessageLoop(RunMessageLoopFn pfn) { pfnRunMessageLoop_ = std::move(pfn); }
  // The exit code Main returns (a runner that could not show the window
  // sets 1).
  void _set_nExitCode(int nExitCode) { nExitCode_ = nExitCode; }

  // The whole life of the process: InitInstance, the message loop when it
  // answered true, ExitInstance. Returns the process exit code.
  // args: the command line without the program path.
  int Main(const std::vector<std::string>& args);

  // The start-up decision, in this order:
  //  1. single instance: create the event "Vantrel" (auto-reset, initially
  //     signalled) or find that a live process holds it, in one atomic
  //     step; when it existed, end (false) without signalling it;
  //  2. "-auto" in the arguments: when "DisableToolbar" is non-zero, end;
  //     without "-auto", a non-zero "DisableToolbar" is reset to 0;
  //  3. parse the flags; register the class objects (end on failure);
  //  4. "Embedding"/"Automation": true (message loop, no window);
  //  5. unregister or register the AppID: end (exit code 1 when the store
  //     could not be updated);
  //  6. otherwise run the tool window and end when it ends.
  // Returns true only in case 4. A failure to create the event is ignored:
  // the toolbar then runs without one.
  bool InitInstance(const std::vector<std::string>& args);

  // Runs the message loop of case 4 (the runner installed, or a wait for a
  // quit request). Returns the exit code.
  int Run();

  // Closes the event, revokes the class objects. Returns the exit code: 0,
  // or 1 when "Regserver"/"Unregserver" could not update the registry store
  // (the reason is printed on standard error).
  int ExitInstance();

  // Asks the process to end: sets the quit event. Async-signal-safe.
  void RequestQuit();

  // The manual-reset event that RequestQuit sets. An installed runner must
  // end its window when it is signalled (for example a thread waiting on it
  // that posts a quit to the widget loop), so SIGTERM/SIGINT end the
  // toolbar in an orderly way.
  corvane::platform::Event& _get_quitEvent() { return *pQuitEvent_; }

  // Makes SIGTERM and SIGINT call RequestQuit() of `pApp` (null: back to the
  // default action).
  static void InstallQuitSignalHandlers(CVantrelApp* pApp);

  bool _get_bAutoStart() const { return bAutoStart_ != 0; }
  corvane::platform::Event* _get_hRefreshEvent() const { return hRefreshEvent_.get(); }
  // The framework registry key name ("CorvaneApp" once the window runs);
  // nothing is stored under it.
  const std::string& _get_strRegistryKey() const { return strRegistryKey_; }
  CVantrelModule& _get_module() { return module_; }

 private:
  // Waits (no window) until RequestQuit.
  int WaitForQuit();
  void SetRegistryKey(std::string_view szKey) { strRegistryKey_ = szKey; }

  std::unique_ptr<corvane::platform::Event> hRefreshEvent_;
  int16_t bAutoStart_ = 0;
  int nExitCode_ = 0;  // 1 when a registration switch failed
  CVantrelModule module_;
  RunDialogFn pfnRunDialog_;
  RunMessageLoopFn pfnRunMessageLoop_;
  std::unique_ptr<corvane::platform::Event> pQuitEvent_;
  std::string strRegistryKey_;
};

}  // namespace corvane::vantrel

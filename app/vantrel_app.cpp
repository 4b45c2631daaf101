/*
 * Runs the toolbar process from its arguments to its exit code. Main calls InitInstance, calls Run
 * only when that answered true, and then calls ExitInstance, which returns nExitCode_.
 * InitInstance decides at start-up from the named event, the "DisableToolbar" number and the
 * parsed flags, and it either registers the AppID keys or hands over to a window runner.
 * RequestQuit, WaitForQuit and the signal handler share the manual-reset quit event; the signal
 * handler reaches the application through g_pSignalApp, which InstallQuitSignalHandlers sets.
 */
#include "app/vantrel_app.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "app/stores/settings.h"
#include "platform/ascii.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace corvane::vantrel {

using corvane::platform::Event;
using corvane::platform::kInfinite;
using corvane::platform::kRegFileNotFound;
using corvane::platform::kRegSuccess;
using corvane::platform::kRegSz;
using corvane::platform::RegDeleteTree;
using corvane::platform::RegKey;
using corvane::platform::RegRoot;

namespace {

constexpr char kAppIdKey[] = "AppID";
constexpr char kExeName[] = "Vantrel.EXE";
constexpr char kAppName[] = "Vantrel";

// The application whose quit event the signal handlers set.
std::atomic<CVantrelApp*> g_pSignalApp{nullptr};

// This runs in signal context, so it only reads the atomic pointer and sets the event. A null
// pointer makes the signal do nothing.
void OnQuitSignal(int) {
  if (CVantrelApp* pApp = g_pSignalApp.load()) pApp->RequestQuit();
}

// The data length is the view's size, so no terminator is stored: kAppName is written as 7 bytes.
int32_t SetText(RegKey& key, const char* szName, std::string_view szText) {
  return key.SetValue(szName, kRegSz, szText.data(), static_cast<uint32_t>(szText.size()));
}

}  // namespace

void ParseVantrelCommandLine(const std::vector<std::string>& args, VantrelCommandLineInfo* pInfo) {
  *pInfo = VantrelCommandLineInfo();
  for (const std::string& strArg : args) {
    // Empty arguments and plain words are skipped. A flag is compared from its second character,
    // so "/REGSERVER" and "-regserver" both match. A later switch overrides an earlier one:
    // "-Regserver -Unregister" yields kAppUnregister.
    if (strArg.empty() || (strArg[0] != '/' && strArg[0] != '-')) continue;
    const char* szFlag = strArg.c_str() + 1;
    if (corvane::platform::AsciiEqualNoCase(szFlag, "Embedding"))
      pInfo->bRunEmbedded = true;
    else if (corvane::platform::AsciiEqualNoCase(szFlag, "Automation"))
      pInfo->bRunAutomated = true;
    else if (corvane::platform::AsciiEqualNoCase(szFlag, "Regserver"))
      pInfo->nShellCommand = VantrelCommandLineInfo::kAppRegister;
    else if (corvane::platform::AsciiEqualNoCase(szFlag, "Unregserver") ||
             corvane::platform::AsciiEqualNoCase(szFlag, "Unregister"))
      pInfo->nShellCommand = VantrelCommandLineInfo::kAppUnregister;
  }
}

bool HasAutoStartSwitch(const std::vector<std::string>& args) {
  for (const std::string& strArg : args)
    if (corvane::platform::AsciiLower(strArg).find("-auto") != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------------------
// CVantrelModule

int32_t CVantrelModule::RegisterClassObjects() {
  return 0;
}

void CVantrelModule::RevokeClassObjects() {}

int32_t CVantrelModule::UpdateRegistryAppId(bool bRegister) {
  const std::string strAppIdKey = std::string(kAppIdKey) + "\\" + kAppId;
  const std::string strExeKey = std::string(kAppIdKey) + "\\" + kExeName;
  if (!bRegister) {
    int32_t nResult = 0;
    // Both keys are tried even when the first delete fails. Only the first real failure is kept,
    // and kRegFileNotFound is not one.
    for (const std::string& strKey : {strAppIdKey, strExeKey}) {
      int32_t nStatus = RegDeleteTree(RegRoot::kClassesRoot, strKey);
      if (nStatus != kRegSuccess && nStatus != kRegFileNotFound && nResult == 0) nResult = nStatus;
    }
    return nResult;
  }
  RegKey key;
  int32_t nStatus = RegKey::Create(RegRoot::kClassesRoot, strAppIdKey, &key);
  // The empty name sets the key's default value. The executable key is created only after the
  // AppID key and its value were written.
  if (nStatus == kRegSuccess) nStatus = SetText(key, "", kAppName);
  if (nStatus != kRegSuccess) return nStatus;
  nStatus = RegKey::Create(RegRoot::kClassesRoot, strExeKey, &key);
  if (nStatus == kRegSuccess) nStatus = SetText(key, "AppID", kAppId);
  return nStatus;
}

// ---------------------------------------------------------------------------
// CVantrelApp

CVantrelApp::CVantrelApp() : pQuitEvent_(Event::CreatePrivate(true, false)) {}

CVantrelApp::~CVantrelApp() {
  CVantrelApp* pSelf = this;
  // The global is cleared only while it still points at this object, so handlers installed for
  // another application stay in place.
  if (g_pSignalApp.compare_exchange_strong(pSelf, nullptr)) InstallQuitSignalHandlers(nullptr);
}

int CVantrelApp::Main(const std::vector<std::string>& args) {
  if (InitInstance(args)) Run();
  return ExitInstance();
}

bool CVantrelApp::InitInstance(const std::vector<std::string>& args) {
  // Nothing to initialise for OLE here.

  // One toolbar per session. Detecting a running toolbar and becoming the
  // running one is a single step, so two simultaneous starts cannot both
  // miss each other.
  bool bExisted = false;
  int nErr = 0;
  hRefreshEvent_ = Event::CreateNamed(kVantrelEventName, /*bManualReset=*/false,
                                      /*bInitialState=*/true, &bExisted, &nErr);
  if (bExisted) return false;
  // Without the event the toolbar still runs (it then neither guards against
  // a second toolbar nor hears the refresh signal); the user learns why.
  if (!hRefreshEvent_)
    fprintf(stderr,
            "vantrel: cannot create the named event \"%s\": %s; running without the "
            "single-instance guard and the refresh signal\n",
            kVantrelEventName, strerror(nErr));

  bAutoStart_ = HasAutoStartSwitch(args) ? 1 : 0;
  // A missing value, a store that cannot be read or text without digits all read as 0, so these
  // never disable the toolbar.
  if (ReadTaskbarValue("DisableToolbar") != 0) {
    if (bAutoStart_ != 0) return false;
    // A manual start re-enables the automatic start.
    WriteTaskbarValue("DisableToolbar", 0);
  }

  VantrelCommandLineInfo info;
  ParseVantrelCommandLine(args, &info);

  if (module_.RegisterClassObjects() < 0) return false;

  // This test comes before the shell command, so "-Embedding -Regserver" runs the message loop and
  // registers nothing.
  if (info.bRunEmbedded || info.bRunAutomated) return true;

  if (info.nShellCommand != VantrelCommandLineInfo::kNothing) {
    const bool bRegister = info.nShellCommand == VantrelCommandLineInfo::kAppRegister;
    const int32_t nStatus = module_.UpdateRegistryAppId(bRegister);
    if (bRegister)
      module_.RegisterServer();
    else
      module_.UnregisterServer();
    // Only the AppID update decides the exit code. The server calls shown always return 0.
    if (nStatus != kRegSuccess) {
      fprintf(stderr, "vantrel: cannot %s the application identity in the registry store: %s\n",
              bRegister ? "record" : "remove", corvane::platform::RegStatusText(nStatus));
      nExitCode_ = 1;
    }
    return false;
  }

  SetRegistryKey("CorvaneApp");
  // Both branches end in false, so Main skips Run and goes straight to ExitInstance once the
  // window or the wait ends.
  if (pfnRunDialog_)
    pfnRunDialog_(bAutoStart_ != 0);
  else
    WaitForQuit();
  return false;
}

int CVantrelApp::Run() {
  // When no loop runner is installed, this waits for RequestQuit and yields 0.
  return pfnRunMessageLoop_ ? pfnRunMessageLoop_() : WaitForQuit();
}

int CVantrelApp::ExitInstance() {
  hRefreshEvent_.reset();
  module_.RevokeClassObjects();
  return nExitCode_;
}

void CVantrelApp::RequestQuit() {
  pQuitEvent_->Set();
}

int CVantrelApp::WaitForQuit() {
  // Because the event is manual-reset, once RequestQuit has set it every later wait returns at
  // once.
  pQuitEvent_->Wait(kInfinite);
  return 0;
}

void CVantrelApp::InstallQuitSignalHandlers(CVantrelApp* pApp) {
  g_pSignalApp.store(pApp);
  corvane::platform::SetQuitSignalHandler(pApp != nullptr ? OnQuitSignal : nullptr);
}

}  // namespace corvane::vantrel

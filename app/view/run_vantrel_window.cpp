// The toolbar's program run: the widget application, the real launcher and
// stores, the window, its tray icon and message channel, and the loop; see
// RunVantrelWindow in vantrel_window.h.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <thread>

#include "app/refresher.h"
#include "app/shell/useshgetfileinfo.h"
#include "app/vantrel_services.h"
#include "app/vantreldlg.h"
#include "app/view/desktop_shell.h"
#include "app/view/display_check.h"
#include "app/view/font_warmup.h"
#include "app/view/tab_font_memo.h"
#include "app/view/tray_probe.h"
#include "app/view/vantrel_channel_notifier.h"
#include "app/view/vantrel_tray.h"
#include "app/view/vantrel_window.h"
#include "platform/desktop_recent_watch.h"
#include "platform/desktop_windows.h"
#include "platform/named_event.h"

namespace corvane::vantrel {

namespace {

// The toolbar's setting that remembers whether its last run ended with its
// icon shown in a notification area (1) or not (0).
constexpr char kIconShownValue[] = "NotificationArea";

}  // namespace

int RunVantrelWindow(int argc, char** argv, bool bAutoStart, corvane::platform::Event* pQuitEvent,
                     WidgetDisplayWatch* pDisplayWatch) {
  // The font configuration loads beside the widget application's set-up;
  // the window's first text layout waits for it.
  FontConfigWarmup fonts;
  fonts.Start();
  int nArgc = argc;
  std::unique_ptr<QApplication> pApp;
  if (QApplication::instance() == nullptr) pApp = std::make_unique<QApplication>(nArgc, argv);
  if (pDisplayWatch != nullptr) pDisplayWatch->End();
  // Whether there is a notification area is asked while the window is
  // built (its type depends on it): Qt's own check would hold up the first
  // picture. From the event loop on, Qt's check answers.
  NotificationAreaProbe trayProbe;
  trayProbe.Start();
  UseIconThemeFallback();
  fonts.Wait();

  PlatformLauncher launcher;
  RegistryStores stores;
  // The window is built on what is known without waiting for the session
  // bus, unless the last run showed its icon there (see QuickAnswer).
  const int16_t nIconShownBefore = stores.vReadTaskbarValueOr(kIconShownValue, 0);
  const bool bTrayAtStart = trayProbe.QuickAnswer(nIconShownBefore == 1);
  DesktopShell shell;
  // The tab captions' fitted font, remembered between starts.
  const TabFontMemo tabFontMemo(TabFontMemo::DefaultPath());
  VantrelWindow window;
  window._set_pTabFontMemo(&tabFontMemo);
  // The tray icon's mouse messages go to this window only.
  bool bEventLoop = false;
  QTimer::singleShot(0, &window, [&bEventLoop] { bEventLoop = true; });
  VantrelTray tray(
      [&window](WindowHandle hWnd, uint32_t nMsg, uintptr_t wParam, intptr_t lParam) {
        if (hWnd == window.vGetWindowHandle()) window.vPostMessage(nMsg, wParam, lParam);
      },
      [&bEventLoop, bTrayAtStart] {
        return bEventLoop ? QSystemTrayIcon::isSystemTrayAvailable() : bTrayAtStart;
      });
  tray._set_fnLost([&window](WindowHandle hWnd, uint32_t uID) {
    if (hWnd == window.vGetWindowHandle() && uID == kToolbarIconId) window.OnTrayIconLost();
  });
  window._set_pTray(&tray);
  SetTrayHost(&tray);
  // The tray icon is made once the window has been drawn (or, for a window
  // that starts hidden, as the loop starts): making it asks the session bus
  // and the notification area, which would hold up the first picture.
  tray.HoldShows();
  window.vAfterFirstPaint([&tray] { tray.ReleaseShows(); });
  stores._set_fnProblem([&window](const std::string& strProblem) {
    const QString strText = QString::fromStdString(strProblem);
    QMetaObject::invokeMethod(&window, [&window, strText] { window.SetWarning(strText); });
  });
  int nResult = 0;
  {
    // The desktop organiser's windows: those of $DISPLAY (none without X),
    // opened when the organiser is first used.
    std::unique_ptr<corvane::platform::IDesktopWindows> pDesktop =
        corvane::platform::OpenLazyDesktop(
            [] { return corvane::platform::OpenX11Desktop(nullptr, nullptr); });
    CVantrelDlg dlg(&window, &launcher, &stores, &shell);
    dlg._set_pDesktop(pDesktop.get());
    // The desktop's recent documents: read and watched on a thread of their
    // own once the window has been drawn; stopped (declared after the
    // window object) before the window object goes.
    corvane::platform::DesktopRecentWatch desktopRecent(
        corvane::platform::DefaultDesktopRecentSources());
    dlg._set_pDesktopRecent(&desktopRecent);
    dlg._set_bAutoStart(bAutoStart ? 1 : 0);
    window._set_pDlg(&dlg);
    window.winId();  // the native window exists before the dialog starts
    window.AskFrameAhead();
    InstallPanelRefresher(&dlg);
    dlg.OnInitDialog();
    // Other programs' private messages, served on this thread.
    VantrelChannelNotifier channel(&window);

    std::unique_ptr<corvane::platform::Event> pStop;
    std::thread watcher;
    if (pQuitEvent != nullptr) {
      pStop = corvane::platform::Event::CreatePrivate(true, false);
      if (pStop) {
        watcher = std::thread([pQuitEvent, &pStop, &window] {
          if (corvane::platform::Event::WaitAny(*pQuitEvent, *pStop) ==
              corvane::platform::WaitResult::kObject0)
            window.vPostMessage(WM_COMMAND, IDCANCEL, 0);
        });
      }
    }
    nResult = window.Exec();
    if (watcher.joinable()) {
      pStop->Set();
      watcher.join();
    }
    window._set_pDlg(nullptr);
  }
  // What the next start builds its window on.
  const int16_t nIconShown = tray._get_bIconShown() ? 1 : 0;
  if (nIconShown != nIconShownBefore) stores.vWriteTaskbarValue(kIconShownValue, nIconShown);
  stores._set_fnProblem({});
  SetTrayHost(nullptr);
  return nResult;
}

}  // namespace corvane::vantrel

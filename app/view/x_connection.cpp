// The widget application's X connection; see x_connection.h.
#include "app/view/x_connection.h"

#include <QGuiApplication>

#include <stdlib.h>

namespace corvane::vantrel {

// Both steps give null instead of failing: no application object, or an application not running on
// Qt's X platform, has no X11 native interface.
xcb_connection_t* WidgetXConnection() {
  auto* pX11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return pX11 != nullptr ? pX11->connection() : nullptr;
}

xcb_window_t DefaultRoot(xcb_connection_t* pConnection) {
  char* szHost = nullptr;
  int nDisplay = 0;
  int nScreen = 0;
  // With a null name xcb_parse_display reads $DISPLAY; when that cannot be parsed, screen 0 is
  // used.
  if (xcb_parse_display(nullptr, &szHost, &nDisplay, &nScreen) == 0) nScreen = 0;
  // The host name that xcb allocated is freed here.
  free(szHost);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(pConnection));
  // A $DISPLAY of :0.1 gives screen 1, so one step; a screen past the setup's list leaves rem at
  // 0.
  for (int i = 0; i < nScreen && it.rem > 0; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

}  // namespace corvane::vantrel

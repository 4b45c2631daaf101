// vantrel: the toolbar's entry point.
//
// The tool window is plugged in with app._set_pfnRunDialog(...): the runner
// is called only when this process is to show the window (not for a second
// start, a disabled automatic start or a registration switch), so it is the
// place to create the widget application; it must end the window once
// app._get_quitEvent() is signalled (SIGTERM, SIGINT). Without a runner the
// toolbar waits, showing nothing, until SIGTERM or SIGINT. Without a usable
// display the runner says so on standard error and the exit code is 1 (the
// named event goes with the process as always).
#include <stdio.h>

#include <string>
#include <vector>

#include "app/vantrel_app.h"
#include "app/view/display_check.h"
#include "app/view/vantrel_window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CVantrelApp app;
  CVantrelApp::InstallQuitSignalHandlers(&app);
  app._set_pfnRunDialog([argc, argv, &app](bool bAutoStart) {
    std::string strError;
    if (!CanOpenDisplay(&strError)) {
      fprintf(stderr, "vantrel: %s\n", strError.c_str());
      app._set_nExitCode(1);
      return 0;
    }
    return RunVantrelWindow(argc, argv, bAutoStart, &app._get_quitEvent());
  });
  return app.Main(args);
}

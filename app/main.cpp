// vantrel: the toolbar's entry point.
//
// The tool window is plugged in with app._set_pfnRunDialog(...): the runner
// is called only when this process is to show the window (not for a second
// start, a disabled automatic start or a registration switch), so it is the
// place to create the widget application; it must end the window once
// app._get_quitEvent() is signalled (SIGTERM, SIGINT). Without a runner the
// toolbar waits, showing nothing, until SIGTERM or SIGINT. Without a usable
// display the runner says so on standard error and the exit code is 1 (the
// named event goes with the process as always). When an X display answers,
// the widget application runs on Qt's X platform unless the user chose one;
// the application's own connection is the check that it answers (see
// display_check.h). A native Wayland window says once on standard error
// what it cannot do.
//
// --help and --version answer on standard output and end before anything
// else happens (no window, no named event); any other switch that starts
// with "--" (and holds no "-auto") is refused with status 2. The single-dash and slash switches of
// the toolbar are left to CVantrelApp.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/vantrel_app.h"
#include "app/view/display_check.h"
#include "app/view/vantrel_window.h"
#include "corvane_version.h"
#include "platform/ascii.h"

namespace corvane::vantrel {

namespace {

constexpr char kHelp[] =
    "usage: vantrel [-auto] [-platform NAME]\n"
    "       vantrel /Regserver | /Unregserver | /Embedding\n"
    "       vantrel --help | --version\n"
    "\n"
    "Shows the Lumora Toolbar: recent applications, recent documents and\n"
    "favourites in a small always-on-top window. One toolbar runs per session;\n"
    "a second start ends at once.\n"
    "\n"
    "Switches (after / or -, any letter case):\n"
    "  -auto              automatic start at login: ends when DisableToolbar is set\n"
    "  /Regserver         records the application identity, then ends\n"
    "  /Unregserver       removes it, then ends (also /Unregister)\n"
    "  /Embedding         runs without a window until SIGTERM or SIGINT\n"
    "  -platform NAME     Qt's platform (xcb, wayland); by default X11 whenever an X\n"
    "                     display answers, also through XWayland in a Wayland session\n"
    "  --help, --version  this text; the version\n"
    "\n"
    "Files: $XDG_CONFIG_HOME/corvane/registry.db (lists and settings; moved by\n"
    "CORVANE_REGISTRY_DIR), $XDG_CONFIG_HOME/autostart/corvane-startup.desktop,\n"
    "$XDG_RUNTIME_DIR/corvane/ (the named event \"Vantrel\").\n"
    "\n"
    "Exit status: 0 normal end (or a toolbar already runs), 1 no display or the\n"
    "registry store could not be updated, 2 unknown -- switch.\n";

}  // namespace

}  // namespace corvane::vantrel

using namespace corvane::vantrel;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs(kHelp, stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("vantrel (Lumora Toolbar) %s\n", CORVANE_VERSION);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    // "-auto" anywhere in an argument is the automatic start, "--auto" too.
    if (strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0' &&
        corvane::platform::AsciiLower(argv[i]).find("-auto") == std::string::npos) {
      fprintf(stderr, "vantrel: unknown switch %s (see vantrel --help)\n", argv[i]);
      return 2;
    }
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CVantrelApp app;
  CVantrelApp::InstallQuitSignalHandlers(&app);
  app._set_pfnRunDialog([argc, argv, &app](bool bAutoStart) {
    // The platform is planned from the environment; the widget
    // application's own connection is the check that the display answers.
    const char* szArgument = PlatformArgument(argc, argv);
    std::string strError;
    const DisplayPlatform platform = PlanDisplay(szArgument, &strError);
    if (platform == DisplayPlatform::kNone) {
      fprintf(stderr, "vantrel: %s\n", strError.c_str());
      app._set_nExitCode(1);
      return 0;
    }
    std::vector<std::string> vWidgetArgs = PlannedWidgetArguments(argc, argv, platform);
    std::vector<char*> vWidgetArgv;
    for (std::string& str : vWidgetArgs) vWidgetArgv.push_back(str.data());
    vWidgetArgv.push_back(nullptr);
    WidgetDisplayWatch watch(szArgument, platform);
    return RunVantrelWindow(static_cast<int>(vWidgetArgs.size()), vWidgetArgv.data(), bAutoStart,
                            &app._get_quitEvent(), &watch);
  });
  return app.Main(args);
}

// Which display the toolbar's window goes to, and whether it can be shown
// at all. Qt ends the process with SIGABRT when it cannot open its display,
// and its platform is chosen when the application is made; so the platform
// is planned from the environment before the widget application starts
// (PlanDisplay), and the application's own connection is the check that
// the display answers: WidgetDisplayWatch turns its failure into the
// toolbar's report. CheckDisplay, which opens a connection of its own, is
// asked only once that connection has failed.
//
// The toolbar places itself, stays above the other windows, animates its
// collapse and arranges the desktop through X11; a Wayland compositor lets
// no client do any of that. So when an X display answers (XWayland in a
// Wayland session), the toolbar runs on Qt's X platform, even in a session
// where Qt would pick its native Wayland platform by itself, unless the
// user chose a platform (QT_QPA_PLATFORM, or "-platform NAME" on the
// command line). Without any X display, a Wayland session still gets the
// toolbar as a native Wayland window, with the limits of kNativeWaylandLimits.
#pragma once

#include <string>
#include <vector>

namespace corvane::vantrel {

// Where the widget application goes.
enum class DisplayPlatform {
  kNone,     // no display answers: the toolbar cannot be shown
  kChosen,   // the user chose a platform other than X11: left to Qt
  kX11,      // an X display answers: Qt's X platform ("xcb")
  kWayland,  // a Wayland session without an X display: Qt's native platform
};

// What the toolbar tells the user, once, when it runs as a native Wayland
// window (one line, without the program's name and the line feed).
extern const char kNativeWaylandLimits[];

// The platform the command line chooses: the word after the first
// "-platform" of argv[1..argc-1], nullptr when there is none (a "-platform"
// without a word after it chooses nothing, as for Qt). The toolbar refuses
// "--" switches, so "--platform" never reaches Qt.
const char* PlatformArgument(int argc, char** argv);

// The display for a platform chosen by szArgument (PlatformArgument; it
// wins over QT_QPA_PLATFORM, as for Qt) or by QT_QPA_PLATFORM, and the
// variables DISPLAY and WAYLAND_DISPLAY:
//   - a chosen platform other than "xcb...": kChosen;
//   - "xcb" chosen, or nothing chosen: kX11 when DISPLAY names an X server
//     that accepts a connection;
//   - nothing chosen, no X display, WAYLAND_DISPLAY set: kWayland;
//   - otherwise kNone, with *pstrError (optional) "cannot open display
//     <name>" or "cannot open display: DISPLAY is not set".
// szArgument may be null.
DisplayPlatform CheckDisplay(const char* szArgument, std::string* pstrError);

// The command line for the widget application: argv[0..argc-1] as it is,
// with "-platform" "xcb" after the program's name when platform is kX11 and
// the user chose no platform (neither PlatformArgument nor QT_QPA_PLATFORM),
// so that Qt does not pick its Wayland platform by itself.
std::vector<std::string> WidgetArguments(int argc, char** argv, DisplayPlatform platform);

// The platform CheckDisplay would answer if every X display that DISPLAY
// names answered, decided from the environment alone (no connection):
// kChosen, kX11 whenever DISPLAY is named (the widget application's
// connection checks it), kWayland, or kNone with *pstrError (optional)
// "cannot open display: DISPLAY is not set". szArgument may be null.
DisplayPlatform PlanDisplay(const char* szArgument, std::string* pstrError);

// The command line for the widget application under a planned platform:
// WidgetArguments(argc, argv, platform), except that for kX11 with no
// platform chosen by the user and WAYLAND_DISPLAY named, Qt gets
// "-platform" "xcb;wayland": its native Wayland platform is tried when the X
// display does not answer, as CheckDisplay would have chosen.
std::vector<std::string> PlannedWidgetArguments(int argc, char** argv, DisplayPlatform platform);

// Watches the widget application's start for the failure to open its
// display, from construction until End (called once the application
// exists, or never when it could not be made).
//
//   - A fatal Qt message (Qt's "no Qt platform plugin could be
//     initialized") while watching: when CheckDisplay(szArgument) finds no
//     display, "vantrel: cannot open display ..." goes to standard error and
//     the process ends at once with status 1 (_exit: the half-made
//     application is not torn down; the named event goes with the process).
//     Otherwise Qt's own handling goes on (the display answers: the failure
//     is another one).
//   - Messages of the "qt.qpa" categories while watching are held: End
//     passes them on, unless the application opened Qt's native Wayland
//     platform after its X platform failed (the planned fallback; silent,
//     as the X display was never promised). Other messages pass at once.
//   - End says kNativeWaylandLimits once when the application runs on Qt's
//     native Wayland platform and the user did not choose it.
//
// Ownership and threading. At most one object at a time; made and ended on
// the thread that makes the widget application. The message handler it
// installs may run on any thread; it keeps its state under a lock. The
// destructor calls End.
class WidgetDisplayWatch {
 public:
  // Starts watching for the platform planned for szArgument (may be null;
  // the text is copied).
  // REQUIRES: no other WidgetDisplayWatch exists.
  WidgetDisplayWatch(const char* szArgument, DisplayPlatform planned);
  WidgetDisplayWatch(const WidgetDisplayWatch&) = delete;
  WidgetDisplayWatch& operator=(const WidgetDisplayWatch&) = delete;
  ~WidgetDisplayWatch();

  // Stops watching (the previous message handler is back) and passes on or
  // drops the messages held; a second call does nothing.
  // REQUIRES: the widget application exists, or none will.
  void End();

 private:
  DisplayPlatform planned_;  // PlanDisplay's answer the application was started with
  bool bEnded_ = false;      // End has run
};

}  // namespace corvane::vantrel

// Which display the toolbar's window goes to, and whether it can be shown
// at all. Decided before the widget application starts: Qt ends the process
// with SIGABRT when it cannot open its display, and its platform is chosen
// when the application is made.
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

#include "app/view/answer_ahead.h"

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

// True when CheckDisplay finds a display for the platform chosen through
// QT_QPA_PLATFORM alone (no command line).
bool CanOpenDisplay(std::string* pstrError);

// CheckDisplay asked on a thread of its own, so that the connection is
// made while the caller does other work.
//
// Ownership and threading. One object, used by one thread; the checking
// thread reads the environment only (the caller does not change it while
// the check runs). The destructor waits for the thread.
class DisplayCheck {
 public:
  DisplayCheck() = default;
  DisplayCheck(const DisplayCheck&) = delete;
  DisplayCheck& operator=(const DisplayCheck&) = delete;
  ~DisplayCheck() = default;

  // Starts the check for the platform szArgument chooses (may be null; the
  // text is copied); a second call does nothing. When no thread can be
  // started, it checks here and now.
  void Start(const char* szArgument = nullptr);

  // Whether a display answers (Platform() is not kNone) and the error text
  // otherwise, from the check Start began (checked now, without a platform
  // argument, when Start was not called). Waits for the thread the first
  // time.
  bool Answer(std::string* pstrError);

  // CheckDisplay's answer, as Answer.
  DisplayPlatform Platform();

 private:
  struct Result {
    DisplayPlatform platform = DisplayPlatform::kNone;  // CheckDisplay's answer
    std::string strError;                               // its error text
  };
  AnswerAhead<Result> result_;  // the check, on its thread
};

}  // namespace corvane::vantrel

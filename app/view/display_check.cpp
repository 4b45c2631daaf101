/*
 * Decides which display platform the widget application gets before Qt starts, then watches its
 * start. PlanDisplay and CheckDisplay read the -platform argument or QT_QPA_PLATFORM, then DISPLAY
 * and WAYLAND_DISPLAY; CheckDisplay also opens a short-lived X connection. WidgetArguments and
 * PlannedWidgetArguments rebuild argv to add "-platform xcb" or "xcb;wayland". WidgetDisplayWatch
 * installs WatchMessages over one process-wide WatchState: fatal messages with no display end the
 * process, "qt.qpa" messages are held, and End restores the previous handler and releases or drops
 * what was held.
 */
#include "app/view/display_check.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <QGuiApplication>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <xcb/xcb.h>

namespace corvane::vantrel {

const char kNativeWaylandLimits[] =
    "no X display in this Wayland session: the toolbar runs as a native Wayland window, where "
    "the compositor decides its place; it cannot keep itself above other windows, move or "
    "animate itself, or arrange the desktop, and hiding withdraws it (bring it back with "
    "corvane-post toggle or the notification area)";

namespace {

// A null or empty string counts as unset, so an exported but empty DISPLAY= behaves like a missing
// one.
bool Named(const char* sz) {
  return sz != nullptr && sz[0] != '\0';
}

// A Qt message held while the widget application opens its display.
struct HeldMessage {
  QtMsgType type = QtDebugMsg;  // its kind
  std::string strFile;          // its context: source file ("" for none)
  int nLine = 0;                // line
  std::string strFunction;      // function
  std::string strCategory;      // category
  QString strText;              // the text
};

// What the message handler of the one WidgetDisplayWatch works with; every
// field is used under mutex.
struct WatchState {
  std::mutex mutex;
  bool bWatching = false;          // between construction and End
  bool bArgument = false;          // a platform argument was given
  std::string strArgument;         // its text
  QtMessageHandler pfnPrevious{};  // the handler before the watch's
  std::vector<HeldMessage> vHeld;  // the "qt.qpa" messages, oldest first
};

// Shared through a function-local static because Qt's handler is a plain function pointer and
// cannot carry state of its own.
WatchState& State() {
  static WatchState state;
  return state;
}

// Hands a message to pfn, or writes its text when there is none.
void PassOn(QtMessageHandler pfn, QtMsgType type, const QMessageLogContext& context,
            const QString& strText) {
  // With no previous handler, only the text is written, followed by a line feed.
  if (pfn != nullptr)
    pfn(type, context, strText);
  else
    fprintf(stderr, "%s\n", strText.toLocal8Bit().constData());
}

// Hands the held messages to pfn, oldest first.
void PassOnHeld(QtMessageHandler pfn, const std::vector<HeldMessage>& vHeld) {
  for (const HeldMessage& held : vHeld) {
    // Empty strings go back to null so the next handler sees file and function as absent, as they
    // were when held.
    const QMessageLogContext context(
        held.strFile.empty() ? nullptr : held.strFile.c_str(), held.nLine,
        held.strFunction.empty() ? nullptr : held.strFunction.c_str(), held.strCategory.c_str());
    PassOn(pfn, held.type, context, held.strText);
  }
}

void WatchMessages(QtMsgType type, const QMessageLogContext& context, const QString& strText) {
  WatchState& state = State();
  QtMessageHandler pfnPrevious = nullptr;
  // Filled under the lock but handed on only after it is released, so the previous handler never
  // runs with the mutex held.
  std::vector<HeldMessage> vHeld;  // passed on before a fatal message
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    pfnPrevious = state.pfnPrevious;
    // Only a fatal message while watching pays for CheckDisplay's own connection; _Exit skips
    // destructors and atexit work.
    if (state.bWatching && type == QtFatalMsg) {
      std::string strError;
      if (CheckDisplay(state.bArgument ? state.strArgument.c_str() : nullptr, &strError) ==
          DisplayPlatform::kNone) {
        fprintf(stderr, "vantrel: %s\n", strError.c_str());
        fflush(stderr);
        std::_Exit(1);
      }
      // Another failure: Qt's own report, with what it said before.
      vHeld = std::move(state.vHeld);
      state.vHeld.clear();
    } else if (state.bWatching && context.category != nullptr &&
               strncmp(context.category, "qt.qpa", 6) == 0) {
      HeldMessage held;
      held.type = type;
      // The context's pointers are not kept past this call, so each string is copied.
      held.strFile = context.file != nullptr ? context.file : "";
      held.nLine = context.line;
      held.strFunction = context.function != nullptr ? context.function : "";
      held.strCategory = context.category;
      held.strText = strText;
      state.vHeld.push_back(std::move(held));
      // A held message goes nowhere now; End decides later whether it is passed on.
      return;
    }
  }
  // The messages held before a fatal one go first, oldest first, and then the message itself;
  // otherwise vHeld is empty here.
  PassOnHeld(pfnPrevious, vHeld);
  PassOn(pfnPrevious, type, context, strText);
}

}  // namespace

const char* PlatformArgument(int argc, char** argv) {
  // Stopping at i + 1 < argc skips a final "-platform" with no word after it: for {"vantrel",
  // "-platform"} the answer is nullptr.
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] == nullptr) break;
    if (strcmp(argv[i], "-platform") == 0) return argv[i + 1];
  }
  return nullptr;
}

DisplayPlatform CheckDisplay(const char* szArgument, std::string* pstrError) {
  // The command-line choice wins over the environment variable.
  const char* szPlatform = szArgument != nullptr ? szArgument : getenv("QT_QPA_PLATFORM");
  const bool bChosen = Named(szPlatform);
  // Comparing three characters makes "xcb" and anything starting with it, such as "xcb;wayland",
  // count as X; "wayland" returns kChosen without checking any display.
  if (bChosen && strncmp(szPlatform, "xcb", 3) != 0) return DisplayPlatform::kChosen;
  const char* szDisplay = getenv("DISPLAY");
  if (Named(szDisplay)) {
    // The connection exists only to test the display and is closed at once, even when it failed.
    xcb_connection_t* pConnection = xcb_connect(szDisplay, nullptr);
    const bool bOk = xcb_connection_has_error(pConnection) == 0;
    xcb_disconnect(pConnection);
    if (bOk) return DisplayPlatform::kX11;
  }
  // bChosen here can only mean "xcb" was chosen, so the Wayland answer is given only when nothing
  // was chosen.
  if (!bChosen && Named(getenv("WAYLAND_DISPLAY"))) return DisplayPlatform::kWayland;
  if (pstrError != nullptr) {
    *pstrError = Named(szDisplay) ? std::string("cannot open display ") + szDisplay
                                  : "cannot open display: DISPLAY is not set";
  }
  return DisplayPlatform::kNone;
}

// Same order of decisions as CheckDisplay, but a named DISPLAY is trusted; WidgetDisplayWatch
// finds out later whether it answers.
DisplayPlatform PlanDisplay(const char* szArgument, std::string* pstrError) {
  const char* szPlatform = szArgument != nullptr ? szArgument : getenv("QT_QPA_PLATFORM");
  const bool bChosen = Named(szPlatform);
  if (bChosen && strncmp(szPlatform, "xcb", 3) != 0) return DisplayPlatform::kChosen;
  if (Named(getenv("DISPLAY"))) return DisplayPlatform::kX11;
  if (!bChosen && Named(getenv("WAYLAND_DISPLAY"))) return DisplayPlatform::kWayland;
  if (pstrError != nullptr) *pstrError = "cannot open display: DISPLAY is not set";
  return DisplayPlatform::kNone;
}

std::vector<std::string> PlannedWidgetArguments(int argc, char** argv, DisplayPlatform platform) {
  // With argv {"vantrel"}, kX11, WAYLAND_DISPLAY set and no user choice, WidgetArguments gives
  // {"vantrel", "-platform", "xcb"} and vArgs[2] becomes "xcb;wayland"; the extra checks keep a
  // platform the user chose from being replaced.
  std::vector<std::string> vArgs = WidgetArguments(argc, argv, platform);
  // WidgetArguments put "-platform" "xcb" after the program's name when the
  // user chose nothing.
  if (platform == DisplayPlatform::kX11 && vArgs.size() >= 3 && vArgs[1] == "-platform" &&
      PlatformArgument(argc, argv) == nullptr && Named(getenv("WAYLAND_DISPLAY")))
    vArgs[2] = "xcb;wayland";
  return vArgs;
}

WidgetDisplayWatch::WidgetDisplayWatch(const char* szArgument, DisplayPlatform planned)
    : planned_(planned) {
  WatchState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  // WatchState is global, so two watches would overwrite each other's previous handler.
  assert(!state.bWatching);
  state.bWatching = true;
  state.bArgument = szArgument != nullptr;
  state.strArgument = szArgument != nullptr ? szArgument : "";
  state.vHeld.clear();
  // Installed under the lock, so a message arriving on another thread waits until pfnPrevious
  // holds the handler it must chain to.
  state.pfnPrevious = qInstallMessageHandler(WatchMessages);
}

WidgetDisplayWatch::~WidgetDisplayWatch() {
  End();
}

void WidgetDisplayWatch::End() {
  // Lets the destructor call End again after an explicit call.
  if (bEnded_) return;
  bEnded_ = true;
  WatchState& state = State();
  std::vector<HeldMessage> vHeld;
  QtMessageHandler pfnPrevious = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    state.bWatching = false;
    vHeld = std::move(state.vHeld);
    state.vHeld.clear();
    pfnPrevious = state.pfnPrevious;
    // Restored under the lock, so a handler call already waiting on the mutex sees bWatching false
    // and simply passes its message on.
    qInstallMessageHandler(pfnPrevious);
  }
  // End may run when no application was made; bWayland is then false and every held message is
  // passed on.
  const bool bApp = QGuiApplication::instance() != nullptr;
  const bool bWayland =
      bApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  // The planned fallback from an X display that did not answer is silent.
  if (!(bWayland && planned_ == DisplayPlatform::kX11)) PassOnHeld(pfnPrevious, vHeld);
  // kChosen is left out because the user picked that platform and needs no warning.
  if (bWayland && (planned_ == DisplayPlatform::kX11 || planned_ == DisplayPlatform::kWayland))
    fprintf(stderr, "vantrel: %s\n", kNativeWaylandLimits);
}

std::vector<std::string> WidgetArguments(int argc, char** argv, DisplayPlatform platform) {
  std::vector<std::string> vArgs;
  // Copying stops at the first null entry even when argc is larger.
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) vArgs.emplace_back(argv[i]);
  // For {"vantrel", "-x"} the result is {"vantrel", "-platform", "xcb", "-x"}; an empty argv gets
  // the pair at the front.
  if (platform == DisplayPlatform::kX11 && PlatformArgument(argc, argv) == nullptr &&
      !Named(getenv("QT_QPA_PLATFORM")))
    vArgs.insert(vArgs.begin() + (vArgs.empty() ? 0 : 1), {"-platform", "xcb"});
  return vArgs;
}

}  // namespace corvane::vantrel

// A headless Wayland session for the end-to-end tests: mutter as the
// compositor (as GNOME runs it) with XWayland, on a private session bus and
// a private runtime folder, stopped with the object.
//
// mutter starts XWayland itself and names its display only to the programs
// it starts, so it is given one: a small shell loop that writes DISPLAY and
// XAUTHORITY into a file and then lives as long as mutter (mutter ends when
// that program ends).
//
// Threading: use from the test's main thread. Start sets DISPLAY,
// XAUTHORITY, WAYLAND_DISPLAY (an absolute socket path, so any runtime
// folder finds it), XDG_SESSION_TYPE=wayland and DBUS_SESSION_BUS_ADDRESS
// for the whole process, and unsets XDG_CURRENT_DESKTOP (Qt would not pick
// its Wayland platform by itself under a desktop named GNOME).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "scoped_env.h"
#include "x_session.h"

namespace corvane_test {

// Whether a program is on PATH.
inline bool OnPath(const std::string& strProgram) {
  const char* szPath = getenv("PATH");
  std::string strPath = szPath != nullptr ? szPath : "/usr/bin:/bin";
  size_t nPos = 0;
  while (nPos <= strPath.size()) {
    size_t nEnd = strPath.find(':', nPos);
    if (nEnd == std::string::npos) nEnd = strPath.size();
    const std::filesystem::path file =
        std::filesystem::path(strPath.substr(nPos, nEnd - nPos)) / strProgram;
    if (access(file.c_str(), X_OK) == 0) return true;
    nPos = nEnd + 1;
  }
  return false;
}

class WaylandSession {
 public:
  // The virtual monitor's size.
  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;

  WaylandSession() = default;
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;
  ~WaylandSession() {
    Stop(mutter_);
    Stop(bus_);
  }

  // Starts the bus and mutter and waits (20 seconds at most) until
  // XWayland's display is named and its window manager announces itself.
  // False with *pstrWhy on failure.
  bool Start(std::string* pstrWhy) {
    const std::filesystem::path runtime = dir_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    const std::string strSocket = (runtime / "bus").string();
    const std::string strBus = "unix:path=" + strSocket;
    bus_ = corvane_test::Start(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + strBus});
    if (bus_ <= 0 || !WaitFor([&] { return std::filesystem::exists(strSocket); }, 10)) {
      *pstrWhy = "the session bus (dbus-daemon) did not start";
      return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", strBus.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XAUTHORITY");
    const std::string strRuntime = runtime.string();
    const std::string strNames = (dir_.path() / "names").string();
    {
      // mutter's runtime folder is its own (the test's programs get theirs).
      ScopedSetEnv xdgRuntime("XDG_RUNTIME_DIR", strRuntime);
      mutter_ = corvane_test::Start(
          {"mutter", "--headless", "--wayland", "--virtual-monitor",
           std::to_string(kWidth) + "x" + std::to_string(kHeight), "--wayland-display",
           "corvane-wayland", "--", "sh", "-c",
           "printf '%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$1.new\" && mv \"$1.new\" \"$1\"; "
           "while kill -0 \"$PPID\" 2>/dev/null; do sleep 1; done",
           "sh", strNames});
    }
    std::string strText;
    if (mutter_ <= 0 || !WaitFor([&] {
          strText = ReadFile(strNames);
          return !strText.empty();
        })) {
      *pstrWhy = "mutter did not start XWayland";
      return false;
    }
    const size_t nEnd = strText.find('\n');
    strDisplay_ = strText.substr(0, nEnd);
    const std::string strAuth =
        nEnd == std::string::npos ? "" : FirstLine(strText.substr(nEnd + 1));
    setenv("DISPLAY", strDisplay_.c_str(), 1);
    if (!strAuth.empty()) setenv("XAUTHORITY", strAuth.c_str(), 1);
    strWayland_ = strRuntime + "/corvane-wayland";
    setenv("WAYLAND_DISPLAY", strWayland_.c_str(), 1);
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    if (!WaitFor([] {
          return Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
                 std::string::npos;
        })) {
      *pstrWhy = "XWayland's window manager did not announce itself on " + strDisplay_;
      return false;
    }
    return true;
  }

  const std::string& display() const { return strDisplay_; }
  const std::string& waylandDisplay() const { return strWayland_; }
  pid_t mutterPid() const { return mutter_; }

 private:
  TempDir dir_;             // the runtime folder (sockets) and the names file
  pid_t bus_ = -1;          // dbus-daemon
  pid_t mutter_ = -1;       // the compositor
  std::string strDisplay_;  // XWayland's display
  std::string strWayland_;  // the compositor's socket
};

}  // namespace corvane_test

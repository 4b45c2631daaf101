# Sourced by the benchmark scripts that need an X server.
#
# start_private_xvfb: starts Xvfb (1024x768, 24 bits, no TCP) on a display
# number the server picks itself, waits until it answers with that number
# (10 seconds at most), and exports DISPLAY and QT_QPA_PLATFORM=xcb for it.
# REQUIRES: $work, a private temporary folder. Sets $xvfb to the server's
# process id; the caller's clean-up kills it.
start_private_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
  export QT_QPA_PLATFORM=xcb
}

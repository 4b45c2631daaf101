#!/bin/bash
# Runs bench_animation on a private X server: Xvfb (1024 x 768, a free
# display number chosen by Xvfb) with openbox as window manager, so that
# every animation step really reaches a server and a window manager.
# Usage: bench/run_animation.sh [build dir, default build/bench] [benchmark args...]
set -euo pipefail
build=${1:-build/bench}
shift || true
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb_pid=$!
read -r -t 20 display <&3
export DISPLAY=":$display"
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
cleanup() {
  kill "$openbox_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done
QT_QPA_PLATFORM=xcb "$build/bin/bench_animation" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true "$@"

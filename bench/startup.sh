#!/usr/bin/env bash
# Start-up of the toolbar against a bare Qt 6 tool window (three tabs of five
# rows) and the tint2 panel (five launchers, the task bar and a clock; left
# out when tint2 is not installed): all are started alternately RUNS times
# each on one private X server (Xvfb, a free display, with openbox) by
# bench_startup, which measures the time from exec to the MapNotify of the
# window, to its first drawing, the peak RSS and the RSS 1 s after the map.
# The toolbar gets a private registry store with five entries in each of its
# three lists (expert mode on, so all three tabs show).
#
# Also counts the files the dynamic loader tries in the current directory
# when vantrel starts (an empty entry in a run path would make it look there).
#
#   bench/startup.sh [BUILD_DIR] [RUNS]   (default build/bench, 30)
# STARTUP_JSON_OUT=FILE keeps the benchmark's JSON output; STARTUP_BEFORE=PATH
# starts an older vantrel build as another program in the same run;
# STARTUP_NO_TINT2=1 leaves tint2 out; STARTUP_TRAY=1 runs an X notification
# area (trayer, Debian `trayer`) on the server, as most desktops have one: the
# toolbar is then a tool window like the bare one and shows its tray icon.
# STARTUP_BARE_NORMAL=1 makes the bare window a normal window, as the toolbar
# is without a notification area.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
runs=${2:-30}
bin="$build/bin"
work=$(mktemp -d)
cleanup() {
  kill "${trayer:-}" 2>/dev/null || true
  kill "${openbox:-}" 2>/dev/null || true
  kill "${dbus:-}" 2>/dev/null || true
  kill "${xvfb:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export CORVANE_REGISTRY_DIR="$work/registry"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$CORVANE_REGISTRY_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
unset DESKTOP_SESSION XDG_CURRENT_DESKTOP

# The loader's probes in the current directory (an empty folder).
mkdir "$work/cwd"
probes=$(cd "$work/cwd" && LD_DEBUG=libs "$OLDPWD/$bin/vantrel" --version 2>&1 >/dev/null |
  grep -c 'trying file=[^/]' || true)
echo "vantrel: files the loader tried in the current directory: $probes"
for f in "$bin/vantrel" $(find "$build/lib" -name "libpalladin.so.*.*" -type f); do
  echo "  $(basename "$f"): $(readelf -d "$f" | grep -oE '(runpath|rpath): \[.*\]' || echo 'no run path')"
done

# Five entries in each list; expert mode shows the third tab.
for i in 1 2 3 4 5; do
  "$bin/corvane-recent" add apps "/usr/bin/tool$i" "Tool $i" >/dev/null
  "$bin/corvane-recent" add docs "/usr/bin/tool$i|$HOME/plan$i.txt" >/dev/null
  "$bin/corvane-recent" add favs "$HOME/notes$i.pdf" >/dev/null
done
"$bin/corvane-reg" add 'HKCU\Software\Corvane\Taskbar' ExpertMode 1 >/dev/null
# The desktop's recent files: 1,000 bookmarks as GTK writes them, read by
# the toolbar after its first picture (15 of the files exist).
mkdir -p "$work/docs"
for i in $(seq 1 15); do : >"$work/docs/doc$i.txt"; done
awk -v dir="$work/docs" 'BEGIN {
  print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
  print "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">"
  for (i = 1; i <= 1000; i++) {
    t = sprintf("2024-%02d-%02dT%02d:%02d:00Z", 1 + i % 12, 1 + i % 28, i % 24, i % 60)
    printf "  <bookmark href=\"file://%s/doc%d.txt\" added=\"%s\" modified=\"%s\" visited=\"%s\">\n", dir, i, t, t, t
    print "    <info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/><bookmark:applications>"
    for (k = 0; k < 2 + i % 4; k++)
      printf "      <bookmark:application name=\"app%d\" exec=\"&apos;app%d %%u&apos;\" modified=\"%s\" count=\"1\"/>\n", k, k, t
    print "    </bookmark:applications></metadata></info>\n  </bookmark>"
  }
  print "</xbel>"
}' >"$XDG_DATA_HOME/recently-used.xbel"

# tint2's panel: five launchers (desktop entries of their own, which the
# toolbar does not look at), the task bar and a clock; no notification area.
tint2_args=()
if [ -z "${STARTUP_NO_TINT2:-}" ] && command -v tint2 >/dev/null; then
  mkdir -p "$work/tint2"
  launchers=""
  for i in 1 2 3 4 5; do
    printf '[Desktop Entry]\nType=Application\nName=Tool %s\nExec=/usr/bin/tool%s\nIcon=utilities-terminal\n' \
      "$i" "$i" >"$work/tint2/tool$i.desktop"
    launchers+="launcher_item_app = $work/tint2/tool$i.desktop"$'\n'
  done
  cat >"$work/tint2/tint2rc" <<EOF
rounded = 0
border_width = 0
background_color = #000000 60
border_color = #000000 30
panel_items = LTC
panel_size = 100% 30
panel_padding = 2 0 2
panel_background_id = 1
panel_position = bottom center horizontal
panel_layer = top
panel_dock = 0
autohide = 0
strut_policy = follow_size
taskbar_mode = single_desktop
task_font = sans 9
time1_format = %H:%M
time1_font = sans 9
launcher_padding = 2 4 2
launcher_icon_size = 24
$launchers
EOF
  tint2_args=(--tint2="tint2 -c $work/tint2/tint2rc")
elif [ -z "${STARTUP_NO_TINT2:-}" ]; then
  echo "tint2 is not installed: left out (scripts/install-deps installs it)"
fi

# shellcheck source=bench/xvfb.sh
. bench/xvfb.sh
start_private_xvfb
openbox --sm-disable >/dev/null 2>&1 &
openbox=$!
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
done

# A session bus, as a desktop session has one (without it, Qt's D-Bus
# library forks to try to start one when the toolbar asks for the
# notification area). STARTUP_NO_BUS=1 leaves it out.
if [ -z "${STARTUP_NO_BUS:-}" ]; then
  { read -r DBUS_SESSION_BUS_ADDRESS; read -r dbus; } < <(dbus-daemon --session --fork \
    --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS
else
  unset DBUS_SESSION_BUS_ADDRESS
fi

if [ -n "${STARTUP_TRAY:-}" ]; then
  trayer --edge bottom --align right --widthtype request >/dev/null 2>&1 &
  trayer=$!
  for _ in $(seq 50); do
    xprop -root -notype _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 &&
      xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break
    sleep 0.1
  done
  echo "notification area: trayer"
fi

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
before=()
if [ -n "${STARTUP_BEFORE:-}" ]; then before=(--before="$STARTUP_BEFORE"); fi
"$bin/bench_startup" "${before[@]}" "${tint2_args[@]}" --benchmark_repetitions="$runs" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/startup.json" --benchmark_out_format=json >&2
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# Medians, spread (coefficient of variation) and the ratios to the bare
# window (and to tint2 when it ran).
jq -r '
  def agg(name; kind): .benchmarks[] | select((.run_name | startswith(name)) and .aggregate_name == kind);
  def r2: . * 100 | round / 100;
  def has(name): any(.benchmarks[]; .run_name | startswith(name));
  def row($title; $who; field):
    (agg($who; "median")[field]) as $o | (agg("BM_Startup_Peer"; "median")[field]) as $p |
    (agg($who; "cv")[field]) as $oc | (agg("BM_Startup_Peer"; "cv")[field]) as $pc |
    (if has("BM_Startup_Tint2") then
       (agg("BM_Startup_Tint2"; "median")[field]) as $t | (agg("BM_Startup_Tint2"; "cv")[field]) as $tc |
       "\t\($t | r2)\t\($o / $t | r2)x\tcv \($tc * 100 | round)%"
     else "" end) as $tint2 |
    "\($title)\t\($o | r2)\t\($p | r2)\t\($o / $p | r2)x\tcv \($oc * 100 | round)% / \($pc * 100 | round)%\($tint2)";
  "median\tours\tbare\tours/bare\tspread ours / bare" +
    (if has("BM_Startup_Tint2") then "\ttint2\tours/tint2\tspread tint2" else "" end),
  row("map (ms)"; "BM_Startup_Ours"; "real_time"),
  row("paint (ms)"; "BM_Startup_Ours"; "paint_ms"),
  row("peak RSS (MiB)"; "BM_Startup_Ours"; "rss_MiB"),
  row("RSS 1 s after map (MiB)"; "BM_Startup_Ours"; "rss1s_MiB"),
  if has("BM_Startup_Before") then
    row("before: map (ms)"; "BM_Startup_Before"; "real_time"),
    row("before: paint (ms)"; "BM_Startup_Before"; "paint_ms"),
    row("before: peak RSS (MiB)"; "BM_Startup_Before"; "rss_MiB"),
    row("before: RSS 1 s after map (MiB)"; "BM_Startup_Before"; "rss1s_MiB")
  else empty end
' "$work/startup.json" | column -t -s $'\t'
if [ -n "${STARTUP_JSON_OUT:-}" ]; then cp "$work/startup.json" "$STARTUP_JSON_OUT"; fi

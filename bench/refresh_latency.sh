#!/usr/bin/env bash
# Runs bench_refresh_latency on its own Xvfb (a free display) with a
# private registry and runtime directory, and prints the machine load
# before and after.
#   bench/refresh_latency.sh [BUILD_DIR] [SAMPLES]   (default build/bench, 50)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
samples=${2:-50}
work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# shellcheck source=bench/xvfb.sh
. bench/xvfb.sh
start_private_xvfb
export CORVANE_REGISTRY_DIR="$work/registry"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$CORVANE_REGISTRY_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/bench_refresh_latency" "$samples"
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

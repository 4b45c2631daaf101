#!/usr/bin/env bash
# The Debian package round trip, as root only (status 77 = skipped
# otherwise): builds the packages with scripts/package into its own folder,
# installs them with dpkg -i, runs the installed vantrel --version and
# pkg-config --modversion palladin, removes them with dpkg -r and checks that
# nothing of them is left.
#   deb_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
if [ "$(id -u)" -ne 0 ]; then
  echo "deb_test: skipped (needs root to install packages)"
  exit 77
fi
for p in vantrel libpalladin0 libpalladin-dev; do
  if dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q 'install ok installed'; then
    echo "deb_test: skipped ($p is already installed on this machine)"
    exit 77
  fi
done
start=$(date +%s)
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCORVANE_BUILD_TESTS=OFF > "$work/configure.log"
cmake --build "$work/build" -j "$(nproc)" > "$work/build.log"
(cd "$work/build" && cpack -G DEB > "$work/cpack.log")
debs=("$work"/build/libpalladin0_*.deb "$work"/build/libpalladin-dev_*.deb "$work"/build/vantrel_*.deb)
cleanup() { dpkg -r vantrel libpalladin-dev libpalladin0 > /dev/null 2>&1 || true; }
trap cleanup EXIT
dpkg -i "${debs[@]}" > "$work/dpkg-install.log"
version=$(vantrel --version)
echo "installed: $version"
case "$version" in *0.*) ;; *) echo "unexpected version text: $version" >&2; exit 1 ;; esac
pc=$(pkg-config --modversion palladin)
[ -n "$pc" ] && [[ "$version" == *"$pc"* ]] || { echo "pkg-config says '$pc'" >&2; exit 1; }
files=$(dpkg -L vantrel libpalladin0 libpalladin-dev | grep -v '/$' | sort -u)
dpkg -r vantrel libpalladin-dev libpalladin0 > "$work/dpkg-remove.log"
trap - EXIT
left=0
while read -r f; do
  [ -z "$f" ] && continue
  if [ -f "$f" ] || [ -L "$f" ]; then
    echo "left behind: $f" >&2
    left=1
  fi
done <<< "$files"
if dpkg-query -W vantrel > /dev/null 2>&1 && dpkg-query -W -f='${Status}' vantrel | grep -q installed; then
  echo "vantrel still installed" >&2
  left=1
fi
echo "deb_test: round trip in $(( $(date +%s) - start )) s"
exit $left

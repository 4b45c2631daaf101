#!/usr/bin/env bash
# Installs this build into a staging folder (DESTDIR) and checks what a user
# gets: every expected file, a valid desktop entry and AppStream metainfo,
# manual pages that render without warnings.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr > /dev/null
root="$stage/usr"
libdir=lib
for d in "$root"/lib/*/; do
  if [ -e "$d/libpalladin.so.0" ]; then libdir=lib/$(basename "$d"); fi
done

expected=(
  bin/vantrel bin/corvane-reg bin/corvane-recent
  "$libdir/libpalladin.so.0" "$libdir/libpalladin.so"
  "$libdir/pkgconfig/palladin.pc" "$libdir/cmake/palladin/palladinConfig.cmake"
  include/palladin/util/pstring.h include/palladin/cpcoll/cpdict.h
  include/palladin/baseobj/exception.h
  share/applications/org.corvane.vantrel.desktop
  share/metainfo/org.corvane.vantrel.metainfo.xml
  share/icons/hicolor/scalable/apps/vantrel.svg
  bin/corvane-post share/man/man1/corvane-post.1
  share/man/man1/vantrel.1 share/man/man1/corvane-reg.1 share/man/man1/corvane-recent.1
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/vantrel.png")
done
status=0
for f in "${expected[@]}"; do
  if [ ! -e "$root/$f" ]; then
    echo "missing: $f" >&2
    status=1
  fi
done
for f in include/palladin/cpcoll/nodepool.h include/palladin/util/textbuf.h; do
  if [ -e "$root/$f" ]; then
    echo "internal header installed: $f" >&2
    status=1
  fi
done
for size in 16 22 24 32 48 64 128 256; do
  got=$(file -b "$root/share/icons/hicolor/${size}x${size}/apps/vantrel.png")
  case "$got" in
    *"$size x $size"*) ;;
    *) echo "icon ${size}: $got" >&2; status=1 ;;
  esac
done

desktop-file-validate "$root/share/applications/org.corvane.vantrel.desktop" || status=1
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net --pedantic "$root/share/metainfo/org.corvane.vantrel.metainfo.xml" \
    > /dev/null || status=1
fi
for page in "$root"/share/man/man1/*.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null || true)
  if [ -n "$warnings" ]; then
    echo "$(basename "$page"): $warnings" >&2
    status=1
  fi
  if ! MANWIDTH=80 man -l "$page" 2> /dev/null | grep -q 'NAME'; then
    echo "$(basename "$page") does not render" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "install_test: ${#expected[@]} files present, entry, metainfo and pages valid"
exit $status

#!/usr/bin/env bash
# Renders the toolbar's theme icons (hicolor/<size>/apps/vantrel.png) with
# ImageMagick, with the drawing of icon 138 from
# app/shell/resources/make_artwork.sh. The PNG files are kept in git, so a
# build needs neither ImageMagick nor this script; run it after changing the
# drawing (and keep vantrel.svg in step).
set -euo pipefail
cd "$(dirname "$0")"
png=(-strip -define png:exclude-chunks=date,time -define png:color-type=6)
for s in 16 22 24 32 48 64 128 256; do
  mkdir -p "hicolor/${s}x${s}/apps"
  convert -size "${s}x${s}" xc:none \
    -fill '#1f5fa8' -stroke '#0d3563' -strokewidth $(( s >= 64 ? s / 64 : 1 )) \
    -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $((s / 6)),$((s / 6))" \
    -stroke none -fill '#ffffff' \
    -draw "rectangle $((s * 3 / 16)),$((s * 5 / 16)) $((s * 6 / 16)),$((s * 11 / 16))" \
    -draw "rectangle $((s * 7 / 16)),$((s * 5 / 16)) $((s * 9 / 16)),$((s * 11 / 16))" \
    -fill '#f2b632' \
    -draw "rectangle $((s * 10 / 16)),$((s * 5 / 16)) $((s * 13 / 16)),$((s * 11 / 16))" \
    "${png[@]}" "PNG32:hicolor/${s}x${s}/apps/vantrel.png"
done

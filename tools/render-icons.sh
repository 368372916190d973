#!/usr/bin/env bash
# Renders the program's icon (packaging/icons/quillmark.svg) to the PNG sizes the desktop
# looks for. The PNGs are committed; rerun this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/need-packages.sh librsvg2-bin
for size in 16 24 32 48 64 128 256; do
  dir=packaging/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" packaging/icons/quillmark.svg -o "$dir/quillmark.png"
done

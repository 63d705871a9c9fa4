#!/usr/bin/env bash
# Renders korvant.svg into the PNG sizes the program carries (icons/), so the
# window icon needs no SVG plug-in at run time. Run again after editing the SVG.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
mkdir -p icons
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "icons/korvant-$size.png" korvant.svg
done

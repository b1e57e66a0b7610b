#!/usr/bin/env bash
# Draws the launcher's icon (a gold rune stone on a dark tile) with ImageMagick
# and writes icons/: 32x32.png, 128x128.png, 128x128@2x.png and icon.ico with
# six 32-bit images of 32, 16, 24, 48, 64 and 256 pixels, in that order.
set -euo pipefail
cd "$(dirname "$0")/.."
out=icons
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One master at 1024 px; every size is scaled down from it.
convert -size 1024x1024 xc:none \
  -fill '#101319' -stroke '#d6b76a' -strokewidth 28 \
  -draw 'roundrectangle 40,40 984,984 180,180' \
  -fill none -stroke '#d6b76a' -strokewidth 44 \
  -draw 'circle 512,512 512,200' \
  -fill '#d6b76a' -stroke none \
  -draw 'polygon 512,250 640,512 512,774 384,512' \
  -fill '#101319' \
  -draw 'polygon 512,380 575,512 512,644 449,512' \
  -fill '#f2d88a' \
  -draw 'rectangle 496,150 528,250' -draw 'rectangle 496,774 528,874' \
  "$work/master.png"

png() { convert "$work/master.png" -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"; }
png 32 "$out/32x32.png"
png 128 "$out/128x128.png"
png 256 "$out/128x128@2x.png"
for size in 32 16 24 48 64 256; do png "$size" "$work/$size.png"; done

# ImageMagick stores each entry as a 32-bit bitmap, the 256 px one as PNG.
convert "$work/32.png" "$work/16.png" "$work/24.png" "$work/48.png" "$work/64.png" \
  "$work/256.png" -alpha on -depth 8 "$out/icon.ico"
echo "icons written to $out/"

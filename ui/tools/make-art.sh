#!/usr/bin/env bash
# Draws the page's artwork into src/assets with ImageMagick: the key art of the
# media area, the gold word mark and the four social icons. Deterministic: the
# same script draws the same pictures. Run from anywhere; needs `convert` and
# the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")/../src/assets"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

SERIF_BOLD=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
W=4096
H=2000

# A mountain ridge as a closed polygon: a sum of slow waves and a jagged edge,
# seeded so every run draws the same skyline.
ridge() { # seed base amplitude step
  awk -v seed="$1" -v base="$2" -v amp="$3" -v step="$4" -v w="$W" -v h="$H" 'BEGIN {
    srand(seed); p1 = rand() * 6.28; p2 = rand() * 6.28; p3 = rand() * 6.28
    printf "polygon 0,%d", h
    for (x = 0; x <= w + step; x += step) {
      y = base - amp * (0.55 * sin(x / 610 + p1) + 0.3 * sin(x / 233 + p2) + 0.15 * sin(x / 97 + p3))
      y += (rand() - 0.5) * amp * 0.18
      printf " %d,%d", x, y
    }
    printf " %d,%d", w, h
  }'
}

# Stars in the upper sky, fainter towards the horizon.
stars() {
  awk -v w="$W" 'BEGIN {
    srand(11)
    for (i = 0; i < 420; i++) {
      x = int(rand() * w); y = int(rand() * rand() * 900); r = 1 + int(rand() * 3)
      a = 0.25 + rand() * 0.6 * (1 - y / 1000)
      printf "fill rgba(255,244,220,%.2f) circle %d,%d %d,%d\n", a, x, y, x + r, y
    }
  }'
}

# The fortress on its crag: keep, towers, walls and lit windows.
fortress() {
  cat <<'DRAW'
fill #0b0c12
polygon 1820,2000 1900,1640 1990,1420 2080,1260 2170,1120 2260,1060 2380,990 2470,1000 2620,940 2760,970 2900,1040 3010,1110 3090,1230 3170,1330 3260,1500 3380,1720 3460,2000
rectangle 2300,760 2400,1010
polygon 2290,760 2350,640 2410,760
rectangle 2440,700 2610,960
polygon 2425,700 2525,520 2625,700
rectangle 2640,800 2730,980
polygon 2630,800 2685,700 2740,800
rectangle 2160,880 2240,1100
polygon 2150,880 2200,800 2250,880
rectangle 2780,860 2850,1040
polygon 2770,860 2815,790 2860,860
rectangle 2240,960 2790,1060
rectangle 2500,470 2510,525
polygon 2510,470 2560,485 2510,500
rectangle 2240,940 2256,962
rectangle 2272,940 2288,962
rectangle 2304,940 2320,962
rectangle 2736,940 2752,962
rectangle 2768,940 2784,962
fill #ffb757
rectangle 2333,820 2345,852
rectangle 2355,820 2367,852
rectangle 2470,760 2484,800
rectangle 2518,740 2532,790
rectangle 2566,760 2580,800
rectangle 2496,860 2512,900
rectangle 2540,860 2556,900
rectangle 2676,850 2690,880
rectangle 2193,920 2205,950
rectangle 2808,900 2820,926
fill #ffd79a
rectangle 2518,990 2534,1040
DRAW
}

# ---- key art: 4096x2000 ----
convert -size ${W}x1000 gradient:'#060a18'-'#2b3260' \
  \( -size ${W}x1000 gradient:'#2b3260'-'#e39a5c' \) -append +repage \
  "$work/sky.png"

# The low sun behind the fortress, blurred small and scaled up to save time.
convert -size 1024x500 xc:none \
  -fill 'rgba(255,150,80,0.45)' -draw 'ellipse 640,250 420,150 0,360' \
  -fill 'rgba(255,190,120,0.75)' -draw 'ellipse 640,245 170,95 0,360' \
  -fill 'rgba(255,236,190,1)' -draw 'circle 640,232 640,262' -blur 0x34 \
  -resize ${W}x${H}! "$work/glow.png"

convert "$work/sky.png" "$work/glow.png" -compose screen -composite \
  -compose over -draw "$(stars)" "$work/base.png"

# Mountain ranges from far to near, each with a band of mist above its foot.
convert -size ${W}x${H} xc:none -fill '#4a4266' -draw "$(ridge 3 1000 260 24)" "$work/far.png"
convert -size ${W}x${H} xc:none -fill '#2b2944' -draw "$(ridge 5 1210 300 20)" "$work/mid.png"
convert -size ${W}x${H} xc:none -fill '#15141f' -draw "$(ridge 9 1560 220 16)" "$work/near.png"
convert -size ${W}x${H} xc:none -draw "$(fortress)" "$work/keep.png"
convert -size 1024x500 xc:none -fill 'rgba(240,196,170,0.30)' \
  -draw 'ellipse 260,292 380,26 0,360' -draw 'ellipse 830,300 360,24 0,360' \
  -fill 'rgba(210,170,190,0.24)' -draw 'ellipse 520,335 620,30 0,360' -blur 0x16 \
  -resize ${W}x${H}! "$work/mist.png"
convert -size 1024x500 xc:none -fill 'rgba(190,160,190,0.22)' \
  -draw 'ellipse 380,392 520,28 0,360' -draw 'ellipse 880,410 300,22 0,360' -blur 0x18 \
  -resize ${W}x${H}! "$work/mist2.png"
# Darkened corners keep the logo and the status band readable.
convert -size 1024x500 radial-gradient:'#ffffff'-'#000000' -level 0%,140% -negate \
  -blur 0x20 -resize ${W}x${H}! "$work/vmask.png"

convert "$work/base.png" \
  "$work/far.png" -composite \
  "$work/mist.png" -composite \
  "$work/mid.png" -composite \
  "$work/mist2.png" -composite \
  "$work/keep.png" -composite \
  "$work/near.png" -composite \
  \( -size ${W}x${H} xc:black "$work/vmask.png" -alpha off -compose copy_opacity -composite \
     -channel A -evaluate multiply 0.55 +channel \) -compose over -composite \
  +repage -define png:compression-level=9 PNG32:background.png

# ---- the word mark: 170x70, drawn at four times the size ----
convert -size 680x280 xc:none -font "$SERIF_BOLD" -pointsize 118 -gravity center \
  -fill white -annotate +0-8 'Skarnhold' "$work/mark.png"
convert -size 680x280 gradient:'#fff3c8'-'#a8772a' -alpha set "$work/mark.png" \
  -compose dst_in -composite "$work/gold.png"
convert -size 680x280 xc:none -font "$SERIF_BOLD" -pointsize 118 -gravity center \
  -fill none -stroke '#3b2708' -strokewidth 12 -annotate +0-8 'Skarnhold' "$work/outline.png"
convert "$work/mark.png" -fill black -colorize 100 -channel A -evaluate multiply 0.8 +channel \
  -background none -blur 0x8 -page +4+10 -flatten "$work/shadow.png"
convert "$work/shadow.png" "$work/outline.png" -compose over -composite \
  "$work/gold.png" -compose over -composite \
  -fill '#d6b76a' -draw 'rectangle 150,222 530,228' \
  -fill '#f2d88a' -draw 'polygon 340,214 352,225 340,236 328,225' \
  -trim +repage -resize 170x70 -background none -gravity center -extent 170x70 \
  -define png:compression-level=9 PNG32:logo2.png

# ---- social icons: 70x70, drawn at four times the size and scaled down ----
icon() { # name, then the drawing arguments
  local name="$1"; shift
  convert -size 280x280 xc:none "$@" -resize 70x70 -define png:compression-level=9 \
    PNG32:"$name.png"
}

# Site: a gold shield with a crossed-axe rune.
convert -size 280x280 xc:none -fill white \
  -draw 'polygon 140,30 232,64 226,148 140,248 54,148 48,64' "$work/shield.png"
convert -size 280x280 gradient:'#f7dc92'-'#a87a2a' -alpha set "$work/shield.png" \
  -compose dst_in -composite "$work/shieldgold.png"
icon site \
  -fill '#3a2a0c' -draw 'polygon 140,18 246,56 238,150 140,262 42,150 34,56' \
  "$work/shieldgold.png" -compose over -composite \
  -fill none -stroke '#3a2a0c' -strokewidth 16 -draw 'line 140,70 140,210' \
  -draw 'line 92,100 188,180' -draw 'line 188,100 92,180'

# WhatsApp: a green round speech bubble with a handset.
icon whats \
  -fill '#25d366' -stroke white -strokewidth 16 -draw 'circle 146,134 146,32' \
  -stroke none -fill white -draw 'polygon 50,250 66,168 122,224' \
  -fill '#25d366' -draw 'polygon 70,226 78,184 106,212' \
  -fill none -stroke white -strokewidth 30 \
  -draw "stroke-linecap round path 'M 108,96 Q 112,168 186,178'" \
  -stroke none -fill white -draw 'roundrectangle 84,80 128,112 12,12' \
  -draw 'roundrectangle 176,156 208,198 12,12'

# Discord: a blurple rounded tile with a friendly two-eyed face.
icon discord \
  -fill '#5865f2' -draw 'roundrectangle 20,20 260,260 58,58' \
  -fill white -draw 'roundrectangle 62,88 218,206 52,44' \
  -fill '#5865f2' -draw 'ellipse 110,148 17,21 0,360' -draw 'ellipse 170,148 17,21 0,360'

# Facebook: a blue rounded tile with a serif lowercase f.
icon facebook \
  -fill '#1877f2' -draw 'roundrectangle 22,22 258,258 54,54' \
  -font "$SERIF_BOLD" -pointsize 200 -fill white -gravity center -annotate +0+8 'f'

ls -l background.png logo2.png site.png whats.png discord.png facebook.png

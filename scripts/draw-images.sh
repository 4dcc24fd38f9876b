#!/usr/bin/env bash
# Draws the home window's top-bar images (the logo and the button images), the
# result panel's and the screen-region toolbar's button images into resources/images
# at 1x and 2x (name.png, name@2x.png) with ImageMagick.
# draw-images.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-resources/images}"
ink="#5A5F66"
brand="#2F7CF6"

# draw <name> <size in points> <MVG drawing in points>
draw() {
  local name=$1 size=$2 mvg=$3
  for scale in 1 2; do
    local suffix="" px=$((size * scale))
    [ "$scale" = 2 ] && suffix="@2x"
    convert -size "${px}x${px}" xc:none -antialias -draw "scale $scale,$scale $mvg" \
      -define png:color-type=6 "PNG32:$out/$name$suffix.png"
  done
}

line="stroke $ink stroke-width 2 stroke-linecap round fill none"
draw icon_min 30 "$line line 9,15 21,15"
draw icon_max 30 "$line stroke-linejoin round rectangle 9.5,9.5 20.5,20.5"
draw icon_close 30 "$line line 10,10 20,20 line 20,10 10,20"
draw icon_add 30 "$line line 15,8 15,22 line 8,15 22,15"
# A gear: eight teeth around a ring.
teeth=""
for i in 0 1 2 3 4 5 6 7; do
  read -r x1 y1 x2 y2 < <(awk -v i="$i" 'BEGIN { a = i * 3.14159265 / 4;
    printf "%.3f %.3f %.3f %.3f\n", 15 + 7 * cos(a), 15 + 7 * sin(a), 15 + 10.5 * cos(a), 15 + 10.5 * sin(a) }')
  teeth="$teeth line $x1,$y1 $x2,$y2"
done
draw icon_setting 30 "stroke $ink stroke-width 3 stroke-linecap butt fill none $teeth stroke-width 2 circle 15,15 15,21.5 fill $ink stroke none circle 15,15 15,17.5"
# The logo: a mouse on a round blue badge, with the voice key lit.
draw logo 36 "fill $brand stroke none circle 18,18 18,1 fill none stroke white stroke-width 2 roundrectangle 12,8 24,28 6,6 line 18,9 18,15 fill white stroke none circle 18,12 18,13.5"

# The result panel: white close and back on its orange title bar; refresh in the grey
# of the panes' copy and speak images.
white="stroke white stroke-width 2 stroke-linecap round stroke-linejoin round fill none"
draw icon_close_white 24 "$white line 7,7 17,17 line 17,7 7,17"
draw icon_back_white 24 "$white polyline 14,6 8,12 14,18"
grey="#999999"
draw icon_refresh 26 "stroke $grey stroke-width 2 stroke-linecap round fill none path 'M 19.5,9 A 7.5,7.5 0 1 0 20.5,15' fill $grey stroke none polygon 21.5,4.5 21.5,11 15,11"

# The screen-region toolbar: translate, save, cancel, and the blue tick that copies.
line="stroke $ink stroke-width 2 stroke-linecap round stroke-linejoin round fill none"
draw icon-fy 24 "$line line 5,8 18,8 polyline 15,5 18,8 15,11 line 19,16 6,16 polyline 9,13 6,16 9,19"
draw icon_down 24 "$line line 12,4 12,15 polyline 7.5,10.5 12,15 16.5,10.5 polyline 5,16 5,20 19,20 19,16"
draw icon_cancek 24 "$line line 7,7 17,17 line 17,7 7,17"
draw icon_sure 24 "stroke $brand stroke-width 2.5 stroke-linecap round stroke-linejoin round fill none polyline 5,12.5 10,17.5 19,7"
echo "draw-images.sh: images written to $out"

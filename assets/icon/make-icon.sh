#!/usr/bin/env bash
# Draws the client's icon (an air-conditioner remote) with ImageMagick and writes the four PNGs
# (256, 48, 32, 16) and an ICO holding those four images as 32-bit bitmaps.
# Drawn at 4x and scaled down, so the edges come out smooth at every size.
set -euo pipefail
cd "$(dirname "$0")"

S=4  # supersampling factor
p() { local out=() v; for v in "$@"; do out+=($((v * S))); done; echo "${out[*]}"; }
rr() { # x0 y0 x1 y1 radius -> roundrectangle primitive
  read -r a b c d e <<<"$(p "$1" "$2" "$3" "$4" "$5")"
  echo "roundrectangle $a,$b $c,$d $e,$e"
}
circle() { # cx cy r
  read -r a b r <<<"$(p "$1" "$2" "$3")"
  echo "circle $a,$b $a,$((b + r))"
}
line() { read -r a b c d <<<"$(p "$1" "$2" "$3" "$4")"; echo "line $a,$b $c,$d"; }

convert -size $((256 * S))x$((256 * S)) xc:none \
  -fill '#33475B' -draw "$(rr 58 10 198 246 34)" \
  -fill '#F3F6FA' -draw "$(rr 66 18 190 238 27)" \
  -fill '#1F4E79' -draw "$(rr 82 38 174 104 10)" \
  -stroke '#7FE3F0' -strokewidth $((5 * S)) -fill none \
  -draw "$(line 110 52 110 90)" -draw "$(line 94 61 126 81)" -draw "$(line 94 81 126 61)" \
  -strokewidth $((6 * S)) \
  -draw "$(line 140 60 160 60)" -draw "$(line 140 71 160 71)" -draw "$(line 140 82 154 82)" \
  -stroke none \
  -fill '#E5484D' -draw "$(circle 128 138 18)" \
  -fill '#F3F6FA' -draw "$(rr 125 124 131 140 3)" \
  -fill '#2F80ED' -draw "$(rr 84 172 120 194 10)" -draw "$(rr 136 172 172 194 10)" \
  -fill '#A7B4C2' -draw "$(rr 84 206 120 226 10)" -draw "$(rr 136 206 172 226 10)" \
  -fill '#F3F6FA' -draw "$(rr 95 181 109 185 2)" -draw "$(rr 147 181 161 185 2)" \
  -draw "$(rr 152 176 156 190 2)" \
  PNG32:big.png

for n in 256 48 32 16; do
  convert big.png -filter Lanczos -resize ${n}x${n} -strip PNG32:icon-$n.png
done
rm -f big.png
# BMP3-style entries (no PNG inside), largest first.
convert icon-256.png icon-48.png icon-32.png icon-16.png -compress none icon.ico

#!/bin/sh
# Makes the README's pictures of what a clip becomes, with the program's own
# commands: docs/images/frames-and-grid.png.
#   scripts/make-pictures.sh [build folder, default build]
# The large clip is opened to a PAM and shrunk with netpbm, which streams rows
# (the picture is 30000 rows tall, past ImageMagick's default limits); only the
# small results go through ImageMagick.
set -eu
cd "$(dirname "$0")/.."

build=${1:-build}
cadrelune="$build/cadrelune"
if [ ! -x "$cadrelune" ]; then
    echo "make-pictures.sh: $cadrelune is missing; build first" >&2
    exit 1
fi
out=docs/images
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-pictures.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Four frames of 96 x 64 with 8 separator rows: one grid column.
"$cadrelune" new "$work/four.cdl" --frames 4 --width 96 --height 64 --separator 8 >"$work/log"
"$cadrelune" open "$work/four.cdl" "$work/four.pam"
for frame in 0 1 2 3; do
    pamcut -top $((frame * 72)) -height 72 "$work/four.pam" >"$work/frame$frame.pam"
done

# Seven frames of 1500 x 9600 pixels with 400 separator rows each (cells of
# 10000 rows): three grid columns of three cells, the last two cells empty.
# Shrunk 50 times, next to the place where frame 6, the grey band and the
# first empty cell meet, at full size.
"$cadrelune" new "$work/seven.cdl" --frames 7 --width 1500 --height 9600 --separator 400 >>"$work/log"
"$cadrelune" open "$work/seven.cdl" "$work/seven.pam"
rm "$work/seven.cdl"
pamscale -reduce 50 "$work/seven.pam" >"$work/overview.pam" 2>>"$work/log"
pamcut -left 1420 -width 160 -top 29450 -height 300 "$work/seven.pam" >"$work/meeting.pam"
rm "$work/seven.pam"

# Transparent (empty) parts over a checkerboard, so that they can be seen.
checkered()
{
    size=$(identify -format '%wx%h' "$1")
    convert -size "$size" pattern:checkerboard -fill white -colorize 85% "$1" -compose over -composite "$2"
}
checkered "$work/four.pam" "$work/four.png"
checkered "$work/overview.pam" "$work/overview.png"
checkered "$work/meeting.pam" "$work/meeting.png"

convert -background none "$work/frame0.pam" "$work/frame1.pam" "$work/frame2.pam" "$work/frame3.pam" \
    -bordercolor none -border 6 +append "$work/frames.png"
cp "$work/meeting.png" "$work/meeting-half.png"
gap()
{
    convert -size "$1x1" xc:none "$work/gap$1.png"
    echo "$work/gap$1.png"
}
convert -background '#f2f2f2' -gravity north \
    "$work/frames.png" "$(gap 30)" "$work/four.png" "$(gap 60)" "$work/overview.png" "$(gap 20)" \
    "$work/meeting-half.png" +append -bordercolor '#f2f2f2' -border 12 -strip PNG32:"$out/frames-and-grid.png"
echo "make-pictures.sh: wrote $out/frames-and-grid.png"

# The sheet data played by pixi.js and Phaser in headless Chromium, from the
# engines test (its npm modules come from a run of ctest -L engines).
modules="$build/tests/engines/engines/node_modules"
if [ ! -d "$modules" ]; then
    ctest --test-dir "$build" -R engines_npm_ci >/dev/null
fi
node tests/engines/run.mjs "$cadrelune" "$modules" "$work/engines" "$out/sheets-in-engines.png"
echo "make-pictures.sh: wrote $out/sheets-in-engines.png"

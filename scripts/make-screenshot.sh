#!/bin/sh
# Makes the README's screenshot of GIMP with a clip open through the GIMP
# plug-in: docs/images/gimp.png from a build for GIMP 2.10, docs/images/gimp3.png
# from one for GIMP 3 (in the Debian 13 tree: scripts/debian13/run.sh
# scripts/make-screenshot.sh build-debian13). GIMP's real window, on a virtual
# display of its own (Xvfb), with a profile of its own into which gimp/install.sh puts
# the built plug-in; xdotool makes the window fill the display and fits the
# image into it at full size, so that the grid's one-pixel lines show in the
# picture as they do on the screen (the picture is not scaled down).
#   scripts/make-screenshot.sh [build folder, default build]
# DISPLAY_FROM (default 90) is the first virtual display number tried.
set -eu
cd "$(dirname "$0")/.."

build=${1:-build}
if [ ! -x "$build/cadrelune" ] || [ ! -x "$build/file-cadrelune/file-cadrelune" ]; then
    echo "make-screenshot.sh: $build lacks cadrelune or file-cadrelune; build first" >&2
    exit 1
fi
out=docs/images
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-screenshot.XXXXXX")
xvfb=""
gimp=""
finish()
{
    [ -z "$gimp" ] || kill "$gimp" 2>>"$work/log" || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>>"$work/log" || true
    wait 2>>"$work/log" || true
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM

# A display number no other X server holds.
display=${DISPLAY_FROM:-90}
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 880x600x24 -nolisten tcp >"$work/log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"

profile="$work/profile"
mkdir -p "$profile"
export GIMP2_DIRECTORY="$profile" GIMP3_DIRECTORY="$profile"
gimp/install.sh "$build" >>"$work/log"
# The grid on, in dashes of orange and black that show on any frame; no tips.
picture=gimp.png
grep -q '^CADRELUNE_GIMP_VERSION:INTERNAL=3$' "$build/CMakeCache.txt" && picture=gimp3.png
cat >"$profile/gimprc" <<'GIMPRC'
(default-view (show-grid yes))
(default-grid (style double-dash) (fgcolor (color-rgba 1.0 0.55 0.0 1.0)) (bgcolor (color-rgba 0.0 0.0 0.0 1.0)))
(show-tips no)
GIMPRC

"$build/cadrelune" new "$work/walk.cdl" --frames 6 --width 200 --height 96 --separator 8 >>"$work/log"
gimp --no-splash "$work/walk.cdl" >>"$work/log" 2>&1 &
gimp=$!

window=""
tries=0
while [ -z "$window" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 120 ]; then
        echo "make-screenshot.sh: GIMP showed no window with the clip; its output:" >&2
        cat "$work/log" >&2
        exit 1
    fi
    sleep 1
    window=$(xdotool search --name "walk" 2>>"$work/log" | head -n 1) || window=""
done
sleep 2
xdotool windowmove "$window" 0 0 windowsize "$window" 880 600
sleep 1
xdotool windowfocus "$window"
xdotool key --window "$window" 1 # View > Zoom > 1:1
sleep 2
import -window root "$work/screen.png"
convert "$work/screen.png" +dither -colors 256 -strip PNG8:"$out/$picture"
echo "make-screenshot.sh: wrote $out/$picture"

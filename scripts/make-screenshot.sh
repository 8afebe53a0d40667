#!/bin/sh
# Makes the README's screenshot of GIMP with a clip open through the GIMP
# plug-in: docs/images/gimp.png. GIMP's real window, on a virtual display of
# its own (Xvfb), with a profile of its own into which gimp/install.sh puts
# the built plug-in; xdotool makes the window fill the display and fits the
# image into it.
#   scripts/make-screenshot.sh [build folder, default build]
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
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"

export GIMP2_DIRECTORY="$work/profile"
mkdir -p "$GIMP2_DIRECTORY"
gimp/install.sh "$build" >>"$work/log"
# The grid on, in a colour that shows on the frames; no tips.
cat >"$GIMP2_DIRECTORY/gimprc" <<'GIMPRC'
(default-view (show-grid yes))
(default-grid (style solid) (fgcolor (color-rgba 1.0 0.3 0.0 1.0)))
(show-tips no)
GIMPRC

"$build/cadrelune" new "$work/walk.cdl" --frames 6 --width 320 --height 180 --separator 12 >>"$work/log"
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
xdotool windowmove "$window" 0 0 windowsize "$window" 1280 800
sleep 1
xdotool windowfocus "$window"
xdotool key --window "$window" shift+ctrl+j # View > Zoom > Fit Image in Window
sleep 2
import -window root "$work/screen.png"
convert "$work/screen.png" -resize 75% +dither -colors 128 -strip PNG8:"$out/gimp.png"
echo "make-screenshot.sh: wrote $out/gimp.png"

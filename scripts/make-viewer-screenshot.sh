#!/bin/sh
# Makes the README's screenshot of a clip open in Eye of GNOME through the
# gdk-pixbuf loader: docs/images/eog.png. The clip (a ball crossing frames
# of transparent ground) is written by the Pillow plug-in; eog runs on a
# virtual display of its own (Xvfb :125) with the build's loaders cache and
# MIME database in place of the system's.
#   scripts/make-viewer-screenshot.sh [build folder, default build]
set -eu
cd "$(dirname "$0")/.."

native=${1:-build}/native64
if [ ! -f "$native/pixbuf-loaders/loaders.cache" ]; then
    echo "make-viewer-screenshot.sh: $native has no gdk-pixbuf loader; build first" >&2
    exit 1
fi
out=docs/images
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-viewer-screenshot.XXXXXX")
xvfb=""
eog=""
finish()
{
    [ -z "$eog" ] || kill "$eog" 2>>"$work/log" || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>>"$work/log" || true
    wait 2>>"$work/log" || true
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' INT TERM

PYTHONPATH="$native/python" /usr/bin/python3 - "$work/ball.cdl" <<'PYTHON'
import sys
from PIL import Image, ImageDraw
import cadrelune.pillow  # noqa: F401
frames = []
for k in range(24):
    frame = Image.new("RGBA", (320, 200), (0, 0, 0, 0))
    draw = ImageDraw.Draw(frame)
    x = 20 + k * 10
    draw.ellipse((x, 60, x + 80, 140), fill=(230, 90, 30, 255), outline=(60, 20, 0, 255), width=4)
    draw.rectangle((0, 170, 319, 199), fill=(40, 120, 60, 160))
    frames.append(frame)
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], separator=8)
PYTHON

display=125
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/log" 2>&1 &
xvfb=$!
export DISPLAY=":$display"
mkdir -p "$work/home"
env HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" \
    GDK_PIXBUF_MODULE_FILE="$native/pixbuf-loaders/loaders.cache" \
    XDG_DATA_DIRS="$native/test-data:/usr/share" \
    dbus-run-session -- eog --new-instance "$work/ball.cdl" >>"$work/log" 2>&1 &
eog=$!

window=""
tries=0
while [ -z "$window" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 60 ]; then
        echo "make-viewer-screenshot.sh: eog showed no window with the clip; its output:" >&2
        cat "$work/log" >&2
        exit 1
    fi
    sleep 1
    window=$(xdotool search --name "ball.cdl" 2>>"$work/log" | head -n 1) || window=""
done
xdotool windowmove "$window" 0 0 windowsize "$window" 800 600
sleep 3
import -window root "$work/screen.png"
convert "$work/screen.png" +dither -colors 128 -strip PNG8:"$out/eog.png"
echo "make-viewer-screenshot.sh: wrote $out/eog.png"

#!/bin/sh
# Times GIMP with the worked example (3000 frames of 320 x 240 pixels with 16
# separator rows, an 8570 x 29696 image) in batch runs of gimp-console: the
# clip's open through file-cadrelune against its floor (bench-gimp-floor,
# which fills a layer of the same size from memory through the same GEGL
# calls) and against GIMP's own load of the same document from the PNG that
# `cadrelune open` writes; the clip's save next to GIMP's PNG export at its
# fastest level; the clip's open as frames (3000 layers) and the Open
# dialog's preview of it (the thumbnail procedure at the dialog's 128
# pixels), the frames open against making as many empty layers from a
# script; and the peak memory of the plug-in's process.
#   gimp/gimp2/benchmark.sh [build folder, default build] [rounds, default 2]
# Every round is one gimp-console run that does each step once; the times of
# the rounds are listed side by side.
set -eu

build=$(cd "${1:-build}" && pwd)
rounds=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/cadrelune-gimp-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ ! -x "$build/bench/gimp-floor/bench-gimp-floor" ]; then
    echo "benchmark.sh: $build/bench/gimp-floor/bench-gimp-floor is missing; build it first" >&2
    exit 1
fi

"$build/cadrelune" new --frames 3000 --width 320 --height 240 --separator 16 "$work/clip.cdl" >/dev/null
"$build/cadrelune" open "$work/clip.cdl" "$work/clip.png" >/dev/null
# One frame of the same size: the plug-in process should need as much memory
# for it as for the 3000.
"$build/cadrelune" new --frames 1 --width 320 --height 240 --separator 16 "$work/frame.cdl" >/dev/null

export GIMP2_DIRECTORY="$work/profile"
timeout 120 gimp-console -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1
"$here/../install.sh" "$build" >/dev/null
mkdir -p "$GIMP2_DIRECTORY/plug-ins/bench-gimp-floor"
cp "$build/bench/gimp-floor/bench-gimp-floor" "$GIMP2_DIRECTORY/plug-ins/bench-gimp-floor/"

# The plug-in runs under /usr/bin/time, which notes its peak resident size:
# a wrapper takes its place in the profile, and the real executable moves
# with the Cadrelune.so it loads.
plugin="$GIMP2_DIRECTORY/plug-ins/file-cadrelune"
mv "$plugin" "$work/real"
mkdir "$plugin"
cat >"$plugin/file-cadrelune" <<WRAPPER
#!/bin/sh
exec /usr/bin/time -a -o "$work/memory" -f "%M" "$work/real/file-cadrelune" "\$@"
WRAPPER
chmod +x "$plugin/file-cadrelune"
timeout 120 gimp-console -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1 # registers the wrapper and the floor
: >"$work/memory"

# The files come from the page cache, as the first load would find them.
cat "$work/clip.cdl" "$work/clip.png" "$work/frame.cdl" >/dev/null
timeout 120 gimp-console -i -d -f -b "(gimp-image-delete (car (gimp-file-load RUN-NONINTERACTIVE \"$work/frame.cdl\" \"$work/frame.cdl\")))" \
    -b '(gimp-quit 0)' >/dev/null 2>&1

# One batch command per step; only what lies between its two markers counts
# (a save's image is loaded before its "begin").
timed() { printf '(gimp-message "begin %s") %s (gimp-message "end %s")' "$1" "$2" "$1"; }
with_clip() {
    printf '(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s"))) (layer (car (gimp-image-get-active-drawable image)))) %s (gimp-image-delete image))' \
        "$work/clip.cdl" "$work/clip.cdl" "$(timed "$1" "$2")"
}
step() {
    case $1 in
    floor) timed floor "(gimp-image-delete (car (cadrelune-bench-fill-layer RUN-NONINTERACTIVE 8570 29696 256)))" ;;
    open) timed open "(gimp-image-delete (car (gimp-file-load RUN-NONINTERACTIVE \"$work/clip.cdl\" \"$work/clip.cdl\")))" ;;
    png) timed png "(gimp-image-delete (car (gimp-file-load RUN-NONINTERACTIVE \"$work/clip.png\" \"$work/clip.png\")))" ;;
    save) with_clip save "(gimp-file-save RUN-NONINTERACTIVE image layer \"$work/saved.cdl\" \"$work/saved.cdl\")" ;;
    export) with_clip export "(file-png-save2 RUN-NONINTERACTIVE image layer \"$work/export.png\" \"$work/export.png\" 0 1 0 0 0 0 0 0 0)" ;;
    frames) timed frames "(gimp-image-delete (car (file-cadrelune-frames-load RUN-NONINTERACTIVE \"$work/clip.cdl\" \"$work/clip.cdl\")))" ;;
    layers) timed layers "(let* ((image (car (gimp-image-new 320 240 RGB)))) (gimp-image-undo-disable image) (do ((i 0 (+ i 1))) ((= i 3000)) (gimp-image-insert-layer image (car (gimp-layer-new image 320 240 RGBA-IMAGE \"Frame\" 100 LAYER-MODE-NORMAL)) 0 0)) (gimp-image-delete image))" ;;
    preview) timed preview "(gimp-image-delete (car (file-cadrelune-load-thumb \"$work/clip.cdl\" 128)))" ;;
    esac
}
steps="floor open png save export layers frames preview"
: >"$work/times"
for round in $(seq "$rounds"); do
    set --
    for s in $steps; do
        set -- "$@" -b "$(step "$s")"
    done
    rm -f "$work/saved.cdl" "$work/export.png"
    sync
    # Each marker line is stamped as it arrives.
    timeout 900 gimp-console -i -d -f "$@" -b '(gimp-quit 0)' 2>&1 | python3 -c '
import re, sys, time
begun = {}
for line in sys.stdin:
    now = time.monotonic()
    m = re.search(r"(begin|end) (\w+)", line)
    if m and m.group(1) == "begin":
        begun[m.group(2)] = now
    elif m and m.group(2) in begun:
        print(m.group(2), "%.2f" % (now - begun[m.group(2)]))
' >>"$work/times"
    cmp -s "$work/clip.cdl" "$work/saved.cdl" || { echo "benchmark.sh: the saved clip differs from the clip" >&2; exit 1; }
done

python3 - "$work/times" <<'REPORT'
import sys
labels = {
    "floor": "floor: a layer filled from memory",
    "open": "file-cadrelune, open the clip",
    "png": "GIMP's PNG load, same document",
    "save": "file-cadrelune, save the clip",
    "export": "GIMP's PNG export, level 1",
    "layers": "floor for frames: 3000 empty layers",
    "frames": "file-cadrelune, open as frames",
    "preview": "file-cadrelune, Open dialog preview",
}
times = {name: [] for name in labels}
for line in open(sys.argv[1]):
    name, seconds = line.split()
    times[name].append(float(seconds))
for name, label in labels.items():
    print("%-36s %s" % (label, "  ".join("%.2f s" % t for t in times[name])))
floor = min(times["floor"]) if times["floor"] else 0
if floor > 0 and times["open"]:
    print("%-36s %s" % ("open against the floor, per round",
                        "  ".join("%.2f x" % (o / f) for o, f in zip(times["open"], times["floor"]))))
REPORT
# The plug-in's runs: the single frame first, then per round six: the open,
# the open and the save of the save step, the open of the export step, the
# open as frames and the preview.
runs() { awk -v k="$1" 'NR > 1 && (NR - 2) % 6 == k' "$work/memory" | sort -n | tail -1; }
echo "peak resident size of the plug-in process: $(sed -n 1p "$work/memory") KiB for one frame," \
    "$(sed -n '2,$p' "$work/memory" | sort -n | tail -1) KiB at most for 3000 frames;" \
    "as frames $(runs 4) KiB, the preview $(runs 5) KiB"

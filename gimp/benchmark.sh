#!/bin/sh
# Times a batch open of the worked example (3000 frames of 320 x 240 pixels
# with 16 separator rows) in GIMP through file-cadrelune, next to GIMP's own
# load of the same document from the PNG that `cadrelune open` writes, in one
# GIMP run, and the peak memory of the plug-in's process.
#   gimp/benchmark.sh [build folder, default build]
set -eu

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/cadrelune-gimp-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$build/cadrelune" new --frames 3000 --width 320 --height 240 --separator 16 "$work/clip.cdl" >/dev/null
"$build/cadrelune" open "$work/clip.cdl" "$work/clip.png" >/dev/null
# One frame of the same size: the plug-in process should need as much memory
# for it as for the 3000.
"$build/cadrelune" new --frames 1 --width 320 --height 240 --separator 16 "$work/frame.cdl" >/dev/null

export GIMP2_DIRECTORY="$work/profile"
timeout 120 gimp-console -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1
"$here/install.sh" "$build" >/dev/null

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
timeout 120 gimp-console -i -d -f -b '(gimp-quit 0)' >/dev/null 2>&1 # registers the wrapper
: >"$work/memory"

# The files come from the page cache, as the first load would find them.
cat "$work/clip.cdl" "$work/clip.png" "$work/frame.cdl" >/dev/null
timeout 120 gimp-console -i -d -f -b "(gimp-image-delete (car (gimp-file-load RUN-NONINTERACTIVE \"$work/frame.cdl\" \"$work/frame.cdl\")))" \
    -b '(gimp-quit 0)' >/dev/null 2>&1

load() {
    printf '(gimp-message "begin %s") (gimp-image-delete (car (gimp-file-load RUN-NONINTERACTIVE "%s" "%s"))) (gimp-message "end %s")' \
        "$1" "$2" "$2" "$1"
}
# Each marker line is stamped as it arrives.
timeout 900 gimp-console -i -d -f \
    -b "$(load clip "$work/clip.cdl")" -b "$(load png "$work/clip.png")" \
    -b "$(load clip "$work/clip.cdl")" -b "$(load png "$work/clip.png")" \
    -b '(gimp-quit 0)' 2>&1 |
    python3 -c '
import re, sys, time
begun = {}
times = {"clip": [], "png": []}
for line in sys.stdin:
    now = time.monotonic()
    m = re.search(r"(begin|end) (clip|png)", line)
    if not m:
        continue
    if m.group(1) == "begin":
        begun[m.group(2)] = now
    else:
        times[m.group(2)].append(now - begun[m.group(2)])
for name, label in (("clip", "file-cadrelune, clip"), ("png", "GIMP PNG load, same document")):
    print("%-30s %s" % (label, "  ".join("%.2f s" % t for t in times[name])))
'
# One line per run of the plug-in: the single frame, then the two opens of
# the 3000 frames.
echo "peak resident size of the plug-in process: $(sed -n 1p "$work/memory") KiB for one frame," \
    "$(sed -n '2,$p' "$work/memory" | sort -n | tail -1) KiB for 3000 frames"

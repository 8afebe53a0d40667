#!/bin/bash
# Clips from frames: `cadrelune new --from` on a folder of PNG frames against
# ffmpeg's own tile filter on the same frames, `frames` and `preview` back out
# of the clip, and `new --from-video` against ffmpeg decoding the same video
# with nothing else to do. Time and peak
# resident memory from GNU time; every run is listed, so ranges show.
#
#   scripts/bench-frames.sh [--frames N] [--repeat N] [--build DIR] [--dir DIR] [--out FILE]
#
#   --frames  frames of 320 x 256 (default 3000)
#   --repeat  runs of each command (default 3)
#   --build   the build whose cadrelune runs (default build-bench, configured
#             here as a Release build when missing, and brought up to date)
#   --dir     where the frames, the video and the outputs go (default
#             $TMPDIR or /tmp, cadrelune-frames-bench/); removed at the end
#   --out     the table (default <build>/bench-frames.md)
#
# Needs the build tools, GNU time and ffmpeg (Debian packages).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

frames=3000 width=320 height=256 repeat=3
build="$root/build-bench"
dir="${TMPDIR:-/tmp}/cadrelune-frames-bench"
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --frames) frames="$2"; shift ;;
        --repeat) repeat="$2"; shift ;;
        --build) build="$2"; shift ;;
        --dir) dir="$2"; shift ;;
        --out) out="$2"; shift ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench-frames.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
out="${out:-$build/bench-frames.md}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCADRELUNE_WINDOWS=OFF >/dev/null
fi
cmake --build "$build" -j 6 --target cadrelune >/dev/null
cadrelune="$build/cadrelune"

rm -rf "$dir"
mkdir -p "$dir/frames"
trap 'rm -rf "$dir"' EXIT

# ffmpeg's moving test picture; the same frames as PNGs and as a video.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" -frames:v "$frames" \
    -pix_fmt rgba "$dir/frames/f%d.png"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" -frames:v "$frames" \
    -c:v libx264 -pix_fmt yuv420p "$dir/video.mp4"
png_bytes=$(du -sb "$dir/frames" | cut -f1)

# The clip the frames make, for the commands that read one, and the grid a
# reader lays it out in, from the program's own report.
"$cadrelune" new "$dir/clip.cdl" --from "$dir/frames" --no-sync
read -r columns rows <<<"$("$cadrelune" info --json "$dir/clip.cdl" |
    python3 -c 'import json, sys
g = json.load(sys.stdin)["layout"]
print(g["gridColumns"], g["gridRows"])')"

measure() { # label, then the command
    local label=$1 i
    shift
    for i in $(seq "$repeat"); do
        rm -rf "$dir"/out.*
        sync
        /usr/bin/time -f "%e %M" -o "$dir/time" "$@" >/dev/null 2>"$dir/stderr" ||
            { cat "$dir/stderr" >&2; exit 1; }
        read -r seconds kib <"$dir/time"
        printf '| %s | %s s | %s MiB |\n' "$label" "$seconds" "$((kib / 1024))"
    done
}

{
    echo "$frames frames of $width x $height ($((png_bytes / 1000000)) MB of PNG), $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo
    echo "| command | time | peak resident |"
    echo "|---|---|---|"
    measure "cadrelune new --from (synced)" "$cadrelune" new "$dir/out.cdl" --from "$dir/frames"
    measure "cadrelune new --from --no-sync" "$cadrelune" new "$dir/out.cdl" --from "$dir/frames" --no-sync
    # ffmpeg's grid of the same frames, one raw RGBA picture (no gap bands:
    # tile's padding would put gaps between rows as well).
    measure "ffmpeg tile=${columns}x${rows}, raw RGBA" \
        ffmpeg -nostdin -v error -framerate 25 -i "$dir/frames/f%d.png" -vf "tile=${columns}x${rows}" \
        -frames:v 1 -pix_fmt rgba -f rawvideo "$dir/out.raw"
    # Back out of the clip, through the plug-in.
    measure "cadrelune frames ($frames PNGs)" "$cadrelune" frames "$dir/clip.cdl" "$dir/out.frames"
    measure "cadrelune preview, animated PNG" "$cadrelune" preview "$dir/clip.cdl" "$dir/out.png"
    # ffmpeg's GIF and WebP encoders take about a minute per 1000 frames:
    # a clip of the first 300 frames (or all, when there are fewer).
    short=$((frames < 300 ? frames : 300))
    "$cadrelune" new "$dir/clip-short.cdl" --from $(seq -f "$dir/frames/f%g.png" 1 "$short") --no-sync
    measure "cadrelune preview, animated PNG, $short frames" "$cadrelune" preview "$dir/clip-short.cdl" "$dir/out.png"
    measure "cadrelune preview, WebP (ffmpeg), $short frames" "$cadrelune" preview "$dir/clip-short.cdl" "$dir/out.webp"
    measure "cadrelune preview, GIF (ffmpeg), $short frames" "$cadrelune" preview "$dir/clip-short.cdl" "$dir/out.gif"
    measure "cadrelune new --from-video --no-sync" "$cadrelune" new "$dir/out.cdl" --from-video "$dir/video.mp4" --no-sync
    measure "ffmpeg decoding alone (-f null)" ffmpeg -nostdin -v error -i "$dir/video.mp4" -f null -
    measure "ffmpeg decoding to RGBA (-f null)" ffmpeg -nostdin -v error -i "$dir/video.mp4" -pix_fmt rgba -f null -
    measure "ffmpeg decoding to a raw RGBA file" \
        ffmpeg -nostdin -v error -i "$dir/video.mp4" -pix_fmt rgba -f rawvideo "$dir/out.raw"
    # What new --from-video adds to that: its one ffprobe run (the stream, the
    # key frames' sizes) before ffmpeg writes the frames into the clip.
    measure "ffprobe of the stream and its key frames" \
        ffprobe -v error -select_streams v:0 -skip_frame nokey -show_entries \
        stream=codec_name,avg_frame_rate,r_frame_rate:stream_tags=alpha_mode:stream_side_data=rotation:frame=width,height \
        -of default=noprint_wrappers=1 "$dir/video.mp4"
    # A turned video's frames, or a clip's with separator rows, come this way.
    measure "ffmpeg decoding to RGBA frames in a pipe" \
        sh -c "ffmpeg -nostdin -v error -i '$dir/video.mp4' -pix_fmt rgba -c:v pam -f image2pipe - | wc -c"
} | tee "$out"

#!/bin/bash
# The README's performance figures and their chart, from one command: every
# comparison of the program against dd, ffmpeg and ImageMagick on 1, 2 and 10
# cores (taskset), in several runs put together as ranges.
#
#   scripts/bench-figures.sh [--runs N] [--pairs N] [--quick] [--dir DIR] [--out DIR] [--chart FILE]
#
#   --runs    whole runs, each a table of its own (default 3); the figures
#             are the ranges over them
#   --pairs   times each comparison runs its two commands in turn within a
#             run (default 3); a run's figure is the fastest try of each, and
#             the ratio is taken between the two; the 2.1 GB clip's
#             comparisons take at least two tries each, as this machine
#             stalls at times on the first large write after a large file
#             has gone
#   --quick   a tiny workload, one run of one pair, no chart: a check that the
#             script works (scripts/test.sh runs scripts/bench.sh --quick)
#   --dir     where the workload goes (default $TMPDIR or /tmp, cadrelune-figures/)
#   --out     where the tables go (default build-bench/figures/): run-N.md,
#             ranges.md (bench-ranges.py of the runs), ratios.md, the
#             ratios' medians and ranges that the chart draws, and
#             profile.md, what bounds the PNG rows (scripts/bench-profile.sh)
#   --chart   the chart (default docs/images/performance.png)
#
# Each run starts with its core count and the load average, and with a dd
# copy of the worked example: a run whose dd copy took far longer (or
# shorter) than the median of the runs' is made again, as the machine
# stalled, up to twice, and the repetition is said in ranges.md.
#
# Needs Debian packages only: the build tools, GNU time, dd, ffmpeg,
# ImageMagick, strace, gnuplot and perf (scripts/setup.sh installs them).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

runs=3 pairs=3 quick=0
dir="${TMPDIR:-/tmp}/cadrelune-figures"
out="$root/build-bench/figures"
chart="$root/docs/images/performance.png"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift ;;
        --pairs) pairs="$2"; shift ;;
        --quick) quick=1 ;;
        --dir) dir="$2"; shift ;;
        --out) out="$2"; shift ;;
        --chart) chart="$2"; shift ;;
        -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench-figures.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

# The workloads: the worked example (3000 frames of 320 x 240 with 16
# separator rows, 983 MB), its first 300 frames for the PNG comparisons with
# ffmpeg and ImageMagick (whose PNG of the whole document takes a minute),
# 3000 pictures of 320 x 256 and their video, 50 clips of 100 such frames for
# the batches, and the 2.1 GB clip of tall cells.
frames=3000 width=320 height=240 separator=16 png_frames=300
pictures=3000 batch=50 batch_frames=100
large_width=3500 large_height=29984
if [ "$quick" = 1 ]; then
    frames=40 png_frames=20 pictures=40 batch=4 batch_frames=10 large_width=64 large_height=2984 runs=1 pairs=1
    dir="$dir-quick" out="$out-quick" chart=""
fi
cores_list="1 2 10"
most=$(nproc)

scripts/setup.sh >/dev/null
build="$root/build-bench"
mkdir -p "$build" "$out"
rm -f "$out"/run-*
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCADRELUNE_WINDOWS=OFF &&
       cmake --build "$build" -j "$most" --target cadrelune bench-make-clip bench-replay-writes bench-png-encoders; } \
       >"$build/figures-build.log" 2>&1; then
    cat "$build/figures-build.log" >&2
    echo "bench-figures.sh: the build failed" >&2
    exit 1
fi
cadrelune="$build/cadrelune"
tools="$build/bench"

mkdir -p "$dir"
cd "$dir"
# Debian's ImageMagick policy refuses the document (16000 pixels a side,
# 128 million in all); a policy of the benchmark's own takes its place.
cat >policy.xml <<'END'
<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="2GP"/>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
END
export MAGICK_CONFIGURE_PATH="$(pwd)"
trap 'rm -rf "$dir"/out.* "$dir"/*.tmp' EXIT

# --- the workloads (made once, kept in the page cache) -----------------------

clip="clip-$frames.cdl"
[ -f "$clip" ] || "$tools/bench-make-clip" "$clip" --frames "$frames" --width "$width" --height "$height" \
    --separator "$separator"
small="clip-$png_frames.cdl"
[ -f "$small" ] || "$tools/bench-make-clip" "$small" --frames "$png_frames" --width "$width" --height "$height" \
    --separator "$separator"
big="clip-large-${large_width}x${large_height}.cdl"
[ -f "$big" ] || "$tools/bench-make-clip" "$big" --frames 5 --width "$large_width" --height "$large_height" \
    --separator 16
if [ ! -d "pictures-$pictures" ]; then
    mkdir -p "pictures-$pictures"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x256:rate=25" -frames:v "$pictures" -pix_fmt rgba \
        "pictures-$pictures/f%d.png"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=320x256:rate=25" -frames:v "$pictures" -c:v libx264 \
        -pix_fmt yuv420p "video-$pictures.mp4"
fi
pictures_clip="pictures-$pictures.cdl"
[ -f "$pictures_clip" ] || "$cadrelune" new "$pictures_clip" --from "pictures-$pictures" --no-sync
if [ ! -d "batch-$batch" ]; then
    mkdir -p "batch-$batch"
    for i in $(seq "$batch"); do
        first=$(( (i * 37) % (pictures - batch_frames + 1) + 1 ))
        "$cadrelune" new "batch-$batch/c$i.cdl" --no-sync \
            --from $(seq -f "pictures-$pictures/f%g.png" "$first" $((first + batch_frames - 1)))
    done
fi
# The document of the small clip as a PAM and as raw rows, for ffmpeg's and
# ImageMagick's PNG; the worked example's PAM and PNG, for the saves.
"$cadrelune" open "$small" small.pam --no-sync
read -r small_columns small_rows <<<"$(head -c 100 small.pam | awk '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w, h }')"
small_header=$(( $(stat -c %s small.pam) - small_columns * small_rows * 4 ))
tail -c +$((small_header + 1)) small.pam >small.raw
"$cadrelune" open "$clip" clip.pam --no-sync
"$cadrelune" open "$clip" clip.png --no-sync
"$cadrelune" open "$clip" level1.png --no-sync --png-level 1
clip_bytes=$(stat -c %s "$clip") pam_bytes=$(stat -c %s clip.pam)
read -r rows <<<"$(head -c 100 clip.pam | awk '/^HEIGHT/ { print $2 }')"
# The large clip's own writes, recorded once (untimed) for their replay: row
# writes and gap bands joined to the next cell's rows (pwritev, whose pieces
# -s 2 keeps in the log).
strace -f -e trace=pwrite64,pwritev -s 2 -o large-writes.log "$cadrelune" open "$big" out.large.pam --no-sync
large_pam_bytes=$(stat -c %s out.large.pam)
mv out.large.pam large.pam
# The references that take more than one command.
cat >ffmpeg-frames.sh <<'END'
# ffmpeg's PNG of each frame of a clip of 320 x 256 frames: CLIP FRAMES
mkdir out.frames
exec ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s 320x256 -i "$1" -frames:v "$2" -f image2 out.frames/f%d.png
END
cat >xargs-opens.sh <<'END'
# xargs -P of single opens of a folder's clips: PROCESSES FOLDER PROGRAM
mkdir out.batch
ls "$2"/*.cdl | xargs -P "$1" -n 1 sh -c 'b=${1##*/}; exec "$0" open "$1" "out.batch/${b%.cdl}.png" --no-sync' "$3"
END
cat ./*.cdl clip.pam clip.png small.pam small.raw large.pam "batch-$batch"/*.cdl >/dev/null

# --- measuring -------------------------------------------------------------------

cpus() { # the first N cores, as taskset takes them
    local n=$(( $1 < most ? $1 : most ))
    [ "$n" = 1 ] && echo 0 || echo "0-$((n - 1))"
}

# once COMMAND...: one run after its outputs (out.*) are gone and the disk
# has been synced: $secs (wall, from the clock) and $mib (peak resident,
# from GNU time; for a command of many processes, the largest of them).
once() {
    rm -rf out.*
    sync
    local t0 t1 kib
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o time.tmp "$@" >run.tmp 2>&1 || { echo "bench-figures.sh: failed: $*" >&2; cat run.tmp >&2; exit 1; }
    t1=$(date +%s%N)
    secs=$(echo "scale=3; ($t1 - $t0) / 1000000000" | bc)
    kib=$(tail -1 time.tmp)
    mib=$((kib / 1024))
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { printf '%s\n' "$@" | sort -g | head -1; }

# compare NAME CORES "OURS" "REFERENCE" [REFERENCE NAME]: the two commands in
# turn, once untimed and then $pairs times each ($tries when set), on the
# first CORES cores; a row
# of the table with the fastest try of each (a try that met one of this
# machine's stalls does not count), the median resident memory and the ratio
# (ours / theirs), and a line of the chart's data.
compare() {
    local name="$1" cores="$2" ours="$3" theirs="$4" what="${5:-}"
    local set a=() b=() am=() bm=() i
    set=$(cpus "$cores")
    # One untimed run of each first: the first command after thousands of
    # files or a large file came or went costs several times the next here.
    eval "once taskset -c $set $ours"
    eval "once taskset -c $set $theirs"
    for i in $(seq "${tries:-$pairs}"); do
        eval "once taskset -c $set $ours"; a+=("$secs"); am+=("$mib")
        eval "once taskset -c $set $theirs"; b+=("$secs"); bm+=("$mib")
    done
    local ta tb ma mb r
    ta=$(fastest "${a[@]}") tb=$(fastest "${b[@]}") ma=$(median "${am[@]}") mb=$(median "${bm[@]}")
    r=$(echo "scale=2; $ta / $tb" | bc)
    printf '| %s | %s | %.3f s | %s MiB | %s | %.3f s | %s MiB | %.2f |\n' "$name" "$cores" "$ta" "$ma" "$what" "$tb" \
        "$mb" "$r" >>"$table"
    printf '%s\t%s\t%s\t%s\n' "$name" "$what" "$cores" "$r" >>"$data"
}

one_run() { # run number
    table="$out/run-$1.md" data="$out/run-$1.tsv"
    local load
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    : >"$data"
    {
        echo "# run $1 of scripts/bench-figures.sh, $(date -u '+%Y-%m-%d %H:%M UTC')"
        echo
        echo "$most cores; load average at the start $load (1, 5, 15 minutes)"
        echo
    } >"$table"
    # The stall check: a dd copy of the worked example, median of three.
    local d=() i
    for i in 1 2 3; do
        once dd if="$clip" of=out.dd bs=1M; d+=("$secs")
    done
    echo "dd copy of the worked example: $(median "${d[@]}") s" >>"$table"
    echo "$(median "${d[@]}")" >"$out/run-$1.dd"
    {
        echo
        echo "| comparison | cores | ours | peak RSS | against | its time | its peak RSS | ratio |"
        echo "|---|---|---|---|---|---|---|---|"
    } >>"$table"
    local c
    for c in $cores_list; do
        compare "open to PAM (worked example)" "$c" "'$cadrelune' open '$clip' out.pam --no-sync" \
            "dd if='$clip' of=out.dd bs=1M count=$pam_bytes iflag=count_bytes" "dd copy"
        compare "save from PAM (worked example)" "$c" "'$cadrelune' save clip.pam out.cdl --no-sync" \
            "dd if=clip.pam of=out.dd bs=1M count=$clip_bytes iflag=count_bytes" "dd copy"
        compare "open to PNG (300 frames)" "$c" "'$cadrelune' open '$small' out.png --no-sync" \
            "ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgba -s ${small_columns}x${small_rows} -i small.raw -compression_level 1 -pred up -frames:v 1 -f image2 out.png" \
            "ffmpeg's fastest PNG"
        compare "open to PNG (300 frames)" "$c" "'$cadrelune' open '$small' out.png --no-sync" \
            "convert small.pam -define png:compression-level=1 -define png:compression-filter=2 out.png" \
            "ImageMagick, level 1"
        compare "open to PNG (worked example)" "$c" "'$cadrelune' open '$clip' out.png --no-sync" \
            "taskset -c 0 '$cadrelune' open '$clip' out.png --no-sync" "the same on 1 core"
        compare "save from its own PNG (worked example)" "$c" "'$cadrelune' save clip.png out.cdl --no-sync" \
            "'$cadrelune' save clip.pam out.cdl --no-sync" "save from PAM"
        compare "frames ($pictures PNGs)" "$c" "'$cadrelune' frames '$pictures_clip' out.frames" \
            "sh ffmpeg-frames.sh $pictures_clip $pictures" \
            "ffmpeg, image2 PNGs"
        compare "new --from FOLDER ($pictures PNGs)" "$c" "'$cadrelune' new out.cdl --from pictures-$pictures --no-sync" \
            "ffmpeg -nostdin -v error -i pictures-$pictures/f%d.png -f rawvideo -pix_fmt rgba out.raw" \
            "ffmpeg, PNGs to raw"
        compare "new --from-video ($pictures frames)" "$c" "'$cadrelune' new out.cdl --from-video video-$pictures.mp4 --no-sync" \
            "ffmpeg -nostdin -v error -i video-$pictures.mp4 -pix_fmt rgba -f rawvideo out.raw" \
            "ffmpeg, video to raw"
        compare "open --to, $batch clips" "$c" "'$cadrelune' open batch-$batch/*.cdl --to out.batch --no-sync" \
            "sh xargs-opens.sh $c batch-$batch '$cadrelune'" \
            "xargs -P (cores) of single opens"
    done
    compare "open to PNG --png-level 1 (worked example)" 10 "'$cadrelune' open '$clip' out.png --no-sync --png-level 1" \
        "'$cadrelune' open '$clip' out.png --no-sync" "the fast coder"
    tries=$((pairs < 2 ? 2 : pairs)) compare "2.1 GB clip, open to PAM" 10 "'$cadrelune' open '$big' out.pam --no-sync" \
        "dd if='$big' of=out.dd bs=1M count=$large_pam_bytes iflag=count_bytes" "dd copy"
    tries=$((pairs < 2 ? 2 : pairs)) compare "2.1 GB clip, save from PAM" 10 "'$cadrelune' save large.pam out.cdl --no-sync" \
        "dd if=large.pam of=out.dd bs=1M count=$(stat -c %s "$big") iflag=count_bytes" "dd copy"
    # The replay does what the open does to the file: reserve, prefill the
    # page cache on a thread of its own, and make the same calls.
    tries=$((pairs < 2 ? 2 : pairs)) compare "2.1 GB clip, open to PAM" 10 "'$cadrelune' open '$big' out.pam --no-sync" \
        "'$tools/bench-replay-writes' large-writes.log out.replay --reserve --prefill" "a replay of its writes"
    tries=$((pairs < 2 ? 2 : pairs)) compare "a replay of the 2.1 GB open's writes" 10 \
        "'$tools/bench-replay-writes' large-writes.log out.replay --reserve --prefill" \
        "'$tools/bench-replay-writes' large-writes.log out.replay --reserve" "the same without the prefill"
    tries=$((pairs < 2 ? 2 : pairs)) compare "a replay of the 2.1 GB open's writes" 10 \
        "'$tools/bench-replay-writes' large-writes.log out.replay --reserve --prefill" \
        "'$tools/bench-replay-writes' large-writes.log out.replay" "the same without reserving"
    {
        echo
        echo "PNG coders on the first $((rows / 8)) rows of the worked example's document (megapixels a second):"
        echo
        echo '```'
        "$tools/bench-png-encoders" clip.pam $((rows / 8))
        echo '```'
        echo
        echo "File sizes: the fast coder's PNG of the worked example $(stat -c %s clip.png) bytes," \
             "zlib level 1's $(stat -c %s level1.png) bytes."
    } >>"$table"
}

for run in $(seq "$runs"); do
    one_run "$run"
done
# Stalls: a run whose dd copy is far from the median of the runs' is made again.
repeated=""
for attempt in 1 2; do
    stalled=""
    typical=$(median $(cat "$out"/run-*.dd))
    for run in $(seq "$runs"); do
        d=$(cat "$out/run-$run.dd")
        if [ "$(echo "$d > 1.5 * $typical || $d * 1.5 < $typical" | bc)" = 1 ]; then
            stalled="$stalled $run"
            repeated="$repeated run $run (dd copy $d s against a median of $typical s);"
        fi
    done
    [ -n "$stalled" ] || break
    for run in $stalled; do
        one_run "$run"
    done
done

if [ "$runs" -ge 2 ]; then
    tables=()
    for run in $(seq "$runs"); do tables+=("$out/run-$run.md"); done
    {
        python3 "$root/scripts/bench-ranges.py" "${tables[@]}"
        echo
        echo "Runs made again for a stall: ${repeated:-none}"
    } >"$out/ranges.md"
fi
python3 "$root/scripts/bench-chart.py" "$out" "$chart" "$out"/run-*.tsv
# What bounds the PNG rows, from profiles of the same workload.
if [ "$quick" = 0 ]; then
    "$root/scripts/bench-profile.sh" --runs "$runs" --dir "$dir" --out "$out/profile.md" >/dev/null
fi
echo "bench-figures.sh: tables in $out${chart:+, chart $chart}" >&2

#!/bin/bash
# The benchmark: makes its own workload, measures in one run the reference
# host, the plug-in alone and ffmpeg against the machine's I/O limits measured
# in the same run, and writes the table to a file (and to standard output).
#
#   scripts/bench.sh [--small] [--large] [--quick] [--repeat N] [--dir DIR] [--out FILE]
#
#   default   the worked example: 3000 frames of 320 x 240 with 16 separator
#             rows, a 983 MB clip opening to an 8570 x 29696 document
#   --small   300 frames of the same size (98 MB), for a quick look
#   --large   also a clip near the format's 2 GiB limit (5 frames of
#             3500 x 30000 rows, 2.1 GB) opened to PAM and PNG and saved back,
#             to show that memory stays bounded
#   --quick   every step once on a tiny workload (30 frames of 64 x 48, and
#             5 tall frames of 64 x 3000 for the large steps), in seconds: a
#             check that the benchmark still runs, not a measurement
#             (default out: build-bench/bench-quick.md)
#   --repeat  runs per figure, the best one counts (default 3)
#   --dir     where the workload goes (default $TMPDIR or /tmp, cadrelune-bench/)
#   --out     the table (default build-bench/bench-results.md)
#
# A check that fails (a saved clip or a decoded image that differs) makes the
# command exit with 1 after writing the table.
# Needs only Debian packages: the build tools, GNU time, dd, ffmpeg (its rows
# are left out when it is missing) and the Google Benchmark library.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

frames=3000 width=320 height=240 separator=16
large=0 repeat=3 quick=0
large_width=3500 large_height=29984 large_memory="" plugin_time=""
dir="${TMPDIR:-/tmp}/cadrelune-bench"
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --small) frames=300 ;;
        --large) large=1 ;;
        --quick) quick=1 ;;
        --repeat) repeat="$2"; shift ;;
        --dir) dir="$2"; shift ;;
        --out) out="$2"; shift ;;
        -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
if [ "$quick" = 1 ]; then
    frames=30 width=64 height=48 large=1 repeat=1 large_width=64 large_height=2984
    # Bands of a few hundred rows, so that the tall cells take the same path as
    # the 2.1 GB clip's; Google Benchmark's shortest runs.
    large_memory=1048576
    plugin_time="--benchmark_min_time=0.01"
    dir="$dir-quick"
fi
[ -n "$out" ] || out="$root/build-bench/bench-$([ "$quick" = 1 ] && echo quick || echo results).md"

scripts/setup.sh >/dev/null
build="$root/build-bench"
# -O2 rather than -O3: GCC 12 at -O3 warns falsely (-Wrestrict) inside std::string.
mkdir -p "$build"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCADRELUNE_WINDOWS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target cadrelune bench-make-clip bench-minimal-open bench-plugin \
        bench-png-encoders; } >"$build/bench-build.log" 2>&1; then
    cat "$build/bench-build.log" >&2
    echo "bench.sh: the build failed" >&2
    exit 1
fi
cadrelune="$build/cadrelune"
tools="$build/bench"
# cadrelune syncs the file it writes before renaming it into place; with
# --no-sync it does as dd and ffmpeg do. Both are measured, each against its own limit.
nosync="--no-sync"
have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1

mkdir -p "$dir" "$(dirname "$out")"
cd "$dir"
rm -f ./*.tmp

# --- measuring ------------------------------------------------------------------

# best_of NAME COMMAND...: runs the command $repeat times (each after removing
# its outputs, named in $outputs), keeps the fastest wall time and that run's
# peak resident memory: $secs and $rss_mb.
outputs=""
best_of() {
    local name="$1"; shift
    secs="" rss_mb=""
    local i
    for i in $(seq "$repeat"); do
        # shellcheck disable=SC2086
        rm -f $outputs
        sync
        local t0 t1 s
        t0=$(date +%s%N)
        /usr/bin/time -f "%M" -o time.tmp "$@" >run.tmp 2>&1 || { echo "bench.sh: $name failed:" >&2; cat run.tmp >&2; exit 1; }
        t1=$(date +%s%N)
        s=$(echo "scale=3; ($t1 - $t0) / 1000000000" | bc)
        if [ -z "$secs" ] || [ "$(echo "$s < $secs" | bc)" = 1 ]; then
            secs=$s
            rss_mb=$(echo "scale=1; $(tail -1 time.tmp) / 1024" | bc)
        fi
    done
}

# plugin_buffer COMMAND ARGS...: the bytes of the buffer the plug-in took in
# one more, untimed run of `cadrelune COMMAND ARGS`, from its trace of the
# host calls (the last allocation asked for is the one the plug-in got).
plugin_buffer() {
    local command="$1"; shift
    "$cadrelune" "$command" --trace "$@" 2>&1 >/dev/null | sed -n 's/^trace: *allocateBuffer(\([0-9]*\).*/\1/p' | tail -1
}

# dd_read NAME FILE and dd_write NAME BYTES [conv=fsync]: dd's time to read a
# file, or to write that many bytes to a new file, measured as best_of does.
dd_read() { outputs=""; best_of "$1" dd if="$2" of=/dev/null bs=327680; }
dd_write() {
    local name="$1" count="$2"
    shift 2
    outputs="dd.tmp"
    best_of "$name" dd if=/dev/zero of=dd.tmp bs=327680 count="$count" iflag=count_bytes "$@"
}

bytes() { stat -c %s "$1"; }
# A step too short for the clock to see (the quick workload's) has no rate.
is_zero() { [ "$(echo "$1 == 0" | bc)" = 1 ]; }
gbps() { is_zero "$2" || echo "scale=2; $1 / $2 / 1000000000" | bc; }
ratio() { is_zero "$2" || echo "scale=2; $1 / $2" | bc; }

table="$out.tmp"
: >"$table"
row() { local s="$*"; printf '| %s |\n' "${s% |}" >>"$table"; }

# --- the workload ---------------------------------------------------------------

clip="clip-$frames.cdl"
if [ ! -f "$clip" ]; then
    "$tools/bench-make-clip" "$clip" --frames "$frames" --width "$width" --height "$height" --separator "$separator"
fi
clip_bytes=$(bytes "$clip")
cat "$clip" >/dev/null # into the page cache

# --- the reference host against dd ----------------------------------------------

outputs="open.pam"
best_of "cadrelune open to PAM" "$cadrelune" open "$clip" open.pam
open_pam_s=$secs open_pam_rss=$rss_mb
pam_bytes=$(bytes open.pam)

outputs="saved.cdl"
best_of "cadrelune save from PAM" "$cadrelune" save open.pam saved.cdl
save_pam_s=$secs save_pam_rss=$rss_mb
cmp -s "$clip" saved.cdl && save_same="byte-identical to the clip" || save_same="DIFFERS from the clip"
outputs="nosync.pam"
best_of "cadrelune open to PAM, no sync" "$cadrelune" open $nosync "$clip" nosync.pam
open_pam_ns=$secs open_pam_ns_rss=$rss_mb
outputs="saved.cdl"
best_of "cadrelune save from PAM, no sync" "$cadrelune" save $nosync open.pam saved.cdl
save_pam_ns=$secs save_pam_ns_rss=$rss_mb
rm -f nosync.pam

open_buffer=$(plugin_buffer open "$clip" trace.pam)
save_buffer=$(plugin_buffer save open.pam trace.cdl)
rm -f trace.pam trace.cdl

dd_read "dd read of the clip" "$clip"
dd_read_clip=$secs
dd_read "dd read of the PAM" open.pam
dd_read_pam=$secs
dd_write "dd write of PAM bytes" "$pam_bytes"
dd_write_pam=$secs
dd_write "dd write of clip bytes" "$clip_bytes"
dd_write_clip=$secs
outputs="dd.tmp"
best_of "dd copy of the clip" dd if="$clip" of=dd.tmp bs=327680
dd_copy_clip=$secs dd_copy_rss=$rss_mb
dd_write "dd synced write of PAM bytes" "$pam_bytes" conv=fsync
dd_sync_pam=$secs
dd_write "dd synced write of clip bytes" "$clip_bytes" conv=fsync
dd_sync_clip=$secs
rm -f dd.tmp
open_limit=$(echo "$dd_read_clip + $dd_write_pam" | bc)
save_limit=$(echo "$dd_read_pam + $dd_write_clip" | bc)
open_limit_sync=$(echo "$dd_read_clip + $dd_sync_pam" | bc)
save_limit_sync=$(echo "$dd_read_pam + $dd_sync_clip" | bc)

# --- ffmpeg's grid ----------------------------------------------------------------

# The grid as the program lays the clip out, from its own report.
read -r block_rows grid_columns grid_rows column_gap columns rows empty <<<"$("$cadrelune" info --json "$clip" |
    python3 -c 'import json, sys
g = json.load(sys.stdin)["layout"]
print(*(g[k] for k in ("blockHeight", "gridColumns", "gridRows", "columnGap", "documentColumns", "documentRows",
                       "emptyCells")))')"
if [ "$have_ffmpeg" = 1 ]; then
    outputs="ffmpeg-grid.raw"
    best_of "ffmpeg's grid" ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s "${width}x${block_rows}" -i "$clip" \
        -vf "tpad=stop=$empty:color=0x00000000,pad=$((width + column_gap)):$block_rows:0:0:color=0xBFBFBFBF,tile=${grid_columns}x${grid_rows},crop=$columns:$rows:0:0" \
        -frames:v 1 -f rawvideo -pix_fmt rgba ffmpeg-grid.raw
    ffmpeg_grid_s=$secs ffmpeg_grid_rss=$rss_mb
    header=$((pam_bytes - $(bytes ffmpeg-grid.raw)))
    tail -c +$((header + 1)) open.pam | cmp -s - ffmpeg-grid.raw && grid_same="byte-identical" || grid_same="DIFFERENT"
fi

# --- PNG ----------------------------------------------------------------------------

outputs="open.png"
best_of "cadrelune open to PNG" "$cadrelune" open $nosync "$clip" open.png
open_png_s=$secs open_png_rss=$rss_mb open_png_bytes=$(bytes open.png)
best_of "cadrelune open to PNG, synced" "$cadrelune" open "$clip" open.png
open_png_sync=$secs
outputs="zlib.png"
best_of "cadrelune open to PNG, zlib level 1" "$cadrelune" open $nosync --png-level 1 "$clip" zlib.png
zlib_png_s=$secs zlib_png_bytes=$(bytes zlib.png)
rm -f zlib.png
if [ "$have_ffmpeg" = 1 ]; then
    outputs="ffmpeg.png"
    best_of "ffmpeg PNG" ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s "${columns}x${rows}" -i ffmpeg-grid.raw \
        -compression_level 1 -pred up -frames:v 1 -f image2 ffmpeg.png
    ffmpeg_png_s=$secs ffmpeg_png_rss=$rss_mb ffmpeg_png_bytes=$(bytes ffmpeg.png)
    ffmpeg -v error -i open.png -f rawvideo -pix_fmt rgba - | cmp -s - ffmpeg-grid.raw \
        && png_same="decodes to the grid" || png_same="DECODES DIFFERENTLY"
    # The PNG open and ffmpeg's PNG on the same few cores (the program's threads
    # follow its CPU affinity).
    for cores in 0,1 0; do
        count=$(( $(echo "$cores" | tr -cd , | wc -c) + 1 ))
        outputs="cores.png"
        best_of "cadrelune open to PNG on $count cores" taskset -c "$cores" "$cadrelune" open $nosync "$clip" cores.png
        eval "open_png_${count}_s=\$secs"
        best_of "ffmpeg PNG on $count cores" taskset -c "$cores" ffmpeg -v error -y -f rawvideo -pix_fmt rgba \
            -s "${columns}x${rows}" -i ffmpeg-grid.raw -compression_level 1 -pred up -frames:v 1 -f image2 cores.png
        eval "ffmpeg_png_${count}_s=\$secs"
    done
    rm -f cores.png
    rm -f ffmpeg-grid.raw
fi

# The save from the program's own PNG (its pieces inflated in parallel) and from
# PAM, on the same ten cores (all of them on a smaller machine).
ten_cores="0-$(( $(nproc) < 10 ? $(nproc) - 1 : 9 ))"
outputs="saved.cdl"
best_of "cadrelune save from PNG" taskset -c "$ten_cores" "$cadrelune" save $nosync open.png saved.cdl
save_png_s=$secs save_png_rss=$rss_mb
cmp -s "$clip" saved.cdl && save_png_same="byte-identical to the clip" || save_png_same="DIFFERS from the clip"
best_of "cadrelune save from PAM on the same cores" taskset -c "$ten_cores" "$cadrelune" save $nosync open.pam saved.cdl
save_pam_ten_s=$secs

# --- the plug-in alone ----------------------------------------------------------------

# The write benchmarks' scratch file goes to memory where it can, so that the
# page cache's writeback of one run does not slow the next: the plug-in and
# the minimal program are compared on the work they do, not on the disk's mood.
scratch="$dir/plugin-write.tmp"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch="/dev/shm/cadrelune-bench-write.tmp"
# Google Benchmark reports the best run (an aggregate) only from two repetitions on.
"$tools/bench-plugin" --clip="$clip" --out="$scratch" --benchmark_repetitions="$((repeat < 2 ? 2 : repeat))" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv $plugin_time >plugin.csv 2>/dev/null
# name,iterations,real_time,cpu_time,time_unit,bytes_per_second,...,plugin_buffer_bytes,peak_rss_mb
plugin_ms() { awk -F, -v n="\"$1/manual_time_min\"" '$1 == n { print $3 }' plugin.csv; }
plugin_counter() {
    awk -F, -v n="\"$1/manual_time_min\"" -v c="\"$2\"" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == c) k = i }
        $1 == n { print $k }' plugin.csv
}

# --- the large clip -------------------------------------------------------------------

if [ "$large" = 1 ]; then
    big="clip-large-${large_width}x${large_height}.cdl"
    [ -f "$big" ] || "$tools/bench-make-clip" "$big" --frames 5 --width "$large_width" --height "$large_height" --separator 16
    cat "$big" >/dev/null
    memory_option=${large_memory:+--image-memory $large_memory}
    outputs="large.pam"
    # shellcheck disable=SC2086
    best_of "large open to PAM" "$cadrelune" open $memory_option "$big" large.pam
    large_open_pam_s=$secs large_open_pam_rss=$rss_mb
    large_pam_bytes=$(bytes large.pam)
    outputs="large-saved.cdl"
    # shellcheck disable=SC2086
    best_of "large save from PAM" "$cadrelune" save $memory_option large.pam large-saved.cdl
    large_save_pam_s=$secs large_save_pam_rss=$rss_mb
    cmp -s "$big" large-saved.cdl && large_same="byte-identical" || large_same="DIFFERS"
    outputs="large-nosync.pam"
    # shellcheck disable=SC2086
    best_of "large open to PAM, no sync" "$cadrelune" open $nosync $memory_option "$big" large-nosync.pam
    large_open_pam_ns=$secs
    rm -f large-nosync.pam
    outputs="large-saved.cdl"
    # shellcheck disable=SC2086
    best_of "large save from PAM, no sync" "$cadrelune" save $nosync $memory_option large.pam large-saved.cdl
    large_save_pam_ns=$secs
    # The large clip's own limits, measured like the worked example's; the
    # PAM's bytes and the clip's differ by the header only, so one write
    # serves both directions.
    dd_read "dd read of the large clip" "$big"
    large_dd_read_clip=$secs
    dd_read "dd read of the large PAM" large.pam
    large_dd_read_pam=$secs
    dd_write "dd write of the large PAM's bytes" "$large_pam_bytes"
    large_dd_write=$secs
    dd_write "dd synced write of the large PAM's bytes" "$large_pam_bytes" conv=fsync
    large_dd_sync=$secs
    rm -f dd.tmp large.pam large-saved.cdl
    large_open_limit=$(echo "$large_dd_read_clip + $large_dd_write" | bc)
    large_save_limit=$(echo "$large_dd_read_pam + $large_dd_write" | bc)
    large_open_limit_sync=$(echo "$large_dd_read_clip + $large_dd_sync" | bc)
    large_save_limit_sync=$(echo "$large_dd_read_pam + $large_dd_sync" | bc)
    outputs="large.png"
    # shellcheck disable=SC2086
    best_of "large open to PNG" "$cadrelune" open $memory_option "$big" large.png
    large_open_png_s=$secs large_open_png_rss=$rss_mb large_png_bytes=$(bytes large.png)
    rm -f large.png
    # shellcheck disable=SC2086
    large_open_buffer=$(plugin_buffer open $memory_option "$big" large-trace.pam)
    # shellcheck disable=SC2086
    large_save_buffer=$(plugin_buffer save $memory_option large-trace.pam large-trace.cdl)
    rm -f large-trace.pam large-trace.cdl
    large_block_mb=$(echo "scale=1; ($large_height + 16) * $large_width * 4 / 1000000" | bc)
fi

# --- the table ----------------------------------------------------------------------------

mb() { echo "scale=1; $1 / 1000000" | bc; }
{
    echo "# Cadrelune benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
    echo
    echo "\`cadrelune\` is the reference host program; the plug-in's buffer is the one its --trace shows it taking."
    echo
    echo "Workload: $frames frames of $width x $height with $separator separator rows: a $(mb "$clip_bytes") MB clip," \
         "a $columns x $rows document ($(mb "$pam_bytes") MB as PAM). Best of $repeat runs; RSS is the peak resident memory."
    echo
    echo "| what | seconds | GB/s | peak RSS MiB | against | ratio |"
    echo "|---|---|---|---|---|---|"
} >"$table"
row "dd read of the clip (page cache) | $dd_read_clip | $(gbps "$clip_bytes" "$dd_read_clip") | | | "
row "dd write of the PAM's bytes to a new file | $dd_write_pam | $(gbps "$pam_bytes" "$dd_write_pam") | | | "
row "dd copy of the clip to a new file | $dd_copy_clip | $(gbps "$clip_bytes" "$dd_copy_clip") | $dd_copy_rss | | "
row "dd write of the PAM's bytes, synced to disk (conv=fsync) | $dd_sync_pam | $(gbps "$pam_bytes" "$dd_sync_pam") | | | "
row "**I/O limit of the open** (read clip + write PAM) | $open_limit | | | | "
row "**synced I/O limit of the open** (read clip + synced write of PAM) | $open_limit_sync | | | | "
row "\`cadrelune open\` to PAM (synced before the rename; plug-in buffer $open_buffer bytes) | $open_pam_s | $(gbps "$clip_bytes" "$open_pam_s") | $open_pam_rss | synced I/O limit | $(ratio "$open_pam_s" "$open_limit_sync") x |"
row "\`cadrelune open --no-sync\` to PAM | $open_pam_ns | $(gbps "$clip_bytes" "$open_pam_ns") | $open_pam_ns_rss | I/O limit | $(ratio "$open_pam_ns" "$open_limit") x |"
row "**I/O limit of the save** (read PAM + write clip) | $save_limit | | | | "
row "**synced I/O limit of the save** (read PAM + synced write of clip) | $save_limit_sync | | | | "
row "\`cadrelune save\` from PAM ($save_same; synced before the rename; plug-in buffer $save_buffer bytes) | $save_pam_s | $(gbps "$clip_bytes" "$save_pam_s") | $save_pam_rss | synced I/O limit | $(ratio "$save_pam_s" "$save_limit_sync") x |"
row "\`cadrelune save --no-sync\` from PAM | $save_pam_ns | $(gbps "$clip_bytes" "$save_pam_ns") | $save_pam_ns_rss | I/O limit | $(ratio "$save_pam_ns" "$save_limit") x |"
if [ "$have_ffmpeg" = 1 ]; then
    row "ffmpeg's grid (rawvideo, tpad + pad + tile + crop; $grid_same to the PAM's pixels) | $ffmpeg_grid_s | $(gbps "$clip_bytes" "$ffmpeg_grid_s") | $ffmpeg_grid_rss | | "
    row "\`cadrelune open\` to PAM (synced) against ffmpeg's grid | | | | ffmpeg | $(ratio "$ffmpeg_grid_s" "$open_pam_s") x faster |"
    row "\`cadrelune save\` from PAM (synced) against ffmpeg's grid | | | | ffmpeg | $(ratio "$ffmpeg_grid_s" "$save_pam_s") x faster |"
    row "\`cadrelune open --no-sync\` to PAM against ffmpeg's grid | | | | ffmpeg | $(ratio "$ffmpeg_grid_s" "$open_pam_ns") x faster |"
    row "\`cadrelune save --no-sync\` from PAM against ffmpeg's grid | | | | ffmpeg | $(ratio "$ffmpeg_grid_s" "$save_pam_ns") x faster |"
fi
for b in Read/Plugin/0 Read/Minimal/0 Write/Plugin/FullBlock/0 Write/Minimal/FullBlock/0 Write/Plugin/16Rows/16 Write/Minimal/16Rows/16; do
    ms=$(plugin_ms "$b")
    s=$(echo "scale=3; $ms / 1000" | bc)
    buffer=$(plugin_counter "$b" plugin_buffer_bytes)
    case "$b" in
        */Plugin*) minimal=$(plugin_ms "${b/Plugin/Minimal}")
                   row "plug-in alone, $b (buffer $buffer bytes) | $s | $(gbps "$clip_bytes" "$s") | | minimal program | $(ratio "$ms" "$minimal") x |" ;;
        *) row "minimal program, $b (buffer $buffer bytes) | $s | $(gbps "$clip_bytes" "$s") | | | " ;;
    esac
done
row "\`cadrelune open $nosync\` to PNG ($(mb "$open_png_bytes") MB${png_same:+, $png_same}) | $open_png_s | $(gbps "$pam_bytes" "$open_png_s") | $open_png_rss | | "
row "\`cadrelune open\` to PNG, synced before the rename | $open_png_sync | $(gbps "$pam_bytes" "$open_png_sync") | | | "
row "\`cadrelune open $nosync --png-level 1\` to PNG (zlib level 1, $(mb "$zlib_png_bytes") MB) | $zlib_png_s | $(gbps "$pam_bytes" "$zlib_png_s") | | the fast coder (the default) | its file $(ratio "$open_png_bytes" "$zlib_png_bytes") x this size; this $(ratio "$zlib_png_s" "$open_png_s") x its time |"
row "\`cadrelune save $nosync\` from its own PNG ($save_png_same) on cores $ten_cores | $save_png_s | $(gbps "$clip_bytes" "$save_png_s") | $save_png_rss | save from PAM on the same cores, $save_pam_ten_s s | $(ratio "$save_png_s" "$save_pam_ten_s") x |"
if [ "$have_ffmpeg" = 1 ]; then
    row "ffmpeg PNG, -compression_level 1 -pred up ($(mb "$ffmpeg_png_bytes") MB), from the finished grid | $ffmpeg_png_s | $(gbps "$pam_bytes" "$ffmpeg_png_s") | $ffmpeg_png_rss | | "
    row "\`cadrelune open $nosync\` to PNG against ffmpeg's fastest PNG | | | | ffmpeg | $(ratio "$ffmpeg_png_s" "$open_png_s") x faster, file $(ratio "$open_png_bytes" "$ffmpeg_png_bytes") x |"
    for count in 2 1; do
        eval "ours=\$open_png_${count}_s theirs=\$ffmpeg_png_${count}_s"
        row "\`cadrelune open $nosync\` to PNG on $count core(s) (taskset) | $ours | $(gbps "$pam_bytes" "$ours") | | ffmpeg's fastest PNG on the same cores, $theirs s | $(ratio "$theirs" "$ours") x faster |"
    done
fi
if [ "$large" = 1 ]; then
    row "large clip: dd read of the clip + write of the PAM's bytes (synced: $large_open_limit_sync) | $large_open_limit | | | | "
    row "large clip: dd read of the PAM + write of the clip's bytes (synced: $large_save_limit_sync) | $large_save_limit | | | | "
    row "large clip: open to PAM, synced (frame block $large_block_mb MB; plug-in buffer $large_open_buffer bytes) | $large_open_pam_s | $(gbps "$large_pam_bytes" "$large_open_pam_s") | $large_open_pam_rss | synced I/O limit | $(ratio "$large_open_pam_s" "$large_open_limit_sync") x |"
    row "large clip: save from PAM, synced ($large_same; plug-in buffer $large_save_buffer bytes) | $large_save_pam_s | $(gbps "$large_pam_bytes" "$large_save_pam_s") | $large_save_pam_rss | synced I/O limit | $(ratio "$large_save_pam_s" "$large_save_limit_sync") x |"
    row "large clip: \`cadrelune open --no-sync\` to PAM | $large_open_pam_ns | $(gbps "$large_pam_bytes" "$large_open_pam_ns") | | I/O limit | $(ratio "$large_open_pam_ns" "$large_open_limit") x |"
    row "large clip: \`cadrelune save --no-sync\` from PAM | $large_save_pam_ns | $(gbps "$large_pam_bytes" "$large_save_pam_ns") | | I/O limit | $(ratio "$large_save_pam_ns" "$large_save_limit") x |"
    row "large clip: open to PNG ($(mb "$large_png_bytes") MB) | $large_open_png_s | | $large_open_png_rss | | "
fi
{
    echo
    echo "PNG encoders on the first $((rows / 8)) rows of the same document, one core each:"
    echo
    echo '```'
    "$tools/bench-png-encoders" open.pam $((rows / 8))
    echo '```'
} >>"$table"
rm -f open.pam open.png saved.cdl ffmpeg.png ./*.tmp plugin.csv
mv "$table" "$out"
cat "$out"
echo "bench.sh: table written to $out" >&2
[ "$quick" = 0 ] || rm -rf "$dir"
if grep -q 'DIFFER' "$out"; then
    echo "bench.sh: a check failed (DIFFERS or DECODES DIFFERENTLY above)" >&2
    exit 1
fi

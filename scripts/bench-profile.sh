#!/bin/bash
# What bounds the PNG figures of the README's performance section, from
# profiles: `perf record` of the worked example's open to PNG on 1 and 10
# cores and of its save from the program's own PNG and from PAM on 2 cores,
# with each run's time and the CPU time of each kind of work.
#
#   scripts/bench-profile.sh [--runs N] [--dir DIR] [--out FILE]
#
#   --runs  profiled runs of each command (default 3); the table gives the
#           range over them
#   --dir   where the workload goes (default $TMPDIR or /tmp, cadrelune-profile/);
#           the worked example is clip-3000.cdl there, made when missing, as
#           scripts/bench-figures.sh makes it (which runs this script into its
#           own folder)
#   --out   the table (default build-bench/profile.md)
#
# Needs perf (linux-perf) and may need root for the kernel's samples
# (perf_event_paranoid); the build is scripts/bench-figures.sh's.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
runs=3
dir="${TMPDIR:-/tmp}/cadrelune-profile"
out="$root/build-bench/profile.md"
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift ;;
        --dir) dir="$2"; shift ;;
        --out) out="$2"; shift ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench-profile.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

build="$root/build-bench"
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCADRELUNE_WINDOWS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target cadrelune bench-make-clip; } >"$build/profile-build.log" 2>&1; then
    cat "$build/profile-build.log" >&2
    echo "bench-profile.sh: the build failed" >&2
    exit 1
fi
cadrelune="$build/cadrelune"
mkdir -p "$dir" "$(dirname "$out")"
cd "$dir"
trap 'rm -f "$dir"/out.* "$dir"/*.data "$dir"/*-[0-9]*.txt' EXIT
clip=clip-3000.cdl
[ -f "$clip" ] || "$build/bench/bench-make-clip" "$clip" --frames 3000 --width 320 --height 240 --separator 16
[ -f clip.pam ] || "$cadrelune" open "$clip" clip.pam --no-sync
"$cadrelune" open "$clip" clip.png --no-sync
cat "$clip" clip.pam clip.png >/dev/null

# profile NAME CORES COMMAND...: one timed run, then one under perf, each
# after the output has gone and the disk is synced; the perf samples, per
# thread with their call chains, go to NAME.txt after the timed run's wall
# time.
frequency=4000
profile() {
    local name="$1" cores="$2"
    shift 2
    rm -f out.*
    sync
    local t0 t1
    t0=$(date +%s%N)
    taskset -c "$cores" "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    rm -f out.*
    sync
    taskset -c "$cores" perf record -q -F "$frequency" -g -o "$name.data" "$@" >/dev/null 2>&1
    { echo "wall $(( (t1 - t0) / 1000 ))"; perf script -i "$name.data" -F tid,ip,sym,dso 2>/dev/null; } >"$name.txt"
}

load=$(cut -d' ' -f1 /proc/loadavg)
# One untimed run of each first: the first command after a large file came
# or went costs several times the next on this machine.
"$cadrelune" open "$clip" out.png --no-sync
"$cadrelune" save clip.png out.cdl --no-sync
for run in $(seq "$runs"); do
    profile "open1-$run" 0 "$cadrelune" open "$clip" out.png --no-sync
    profile "open10-$run" 0-9 "$cadrelune" open "$clip" out.png --no-sync
    profile "savepng-$run" 0,1 "$cadrelune" save clip.png out.cdl --no-sync
    profile "savepam-$run" 0,1 "$cadrelune" save clip.pam out.cdl --no-sync
done

{
    echo "$runs profiled runs of each command (\`scripts/bench-profile.sh\`), $(date -u '+%Y-%m-%d %H:%M UTC');"
    echo "$(nproc) cores, load average $load at the start (of the last minute); the times from runs without perf, the"
    echo "CPU times from a run under perf right after each (perf at $frequency samples a second, with call chains)."
    echo
    python3 "$root/scripts/bench-profile.py" "$frequency" "$runs"
} >"$out"
cat "$out"
echo "bench-profile.sh: the table is in $out" >&2

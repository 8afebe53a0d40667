#!/bin/sh
# Builds the fuzz targets with clang-14 and libFuzzer (32-bit, with
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz, and runs each
# for a bounded time from a seed corpus that the tests' clip writer makes.
# Fails on any finding; the input that caused it is left in
# build-fuzz/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh                          every target, 60 seconds each
#   FUZZ_SECONDS=3600 scripts/fuzz.sh open   one target for an hour
#
# The targets run side by side. Inputs that found new paths are kept in
# build-fuzz/fuzz/corpus/<target>/ and carried into the next run.
set -eu
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
# libFuzzer reads a time it cannot parse, and 0, as no limit at all.
case $seconds in
    '' | *[!0-9]* | 0) echo "fuzz.sh: FUZZ_SECONDS must be a whole number of seconds above 0, not '$seconds'" >&2; exit 2 ;;
esac
targets=${*:-open save dialog image}
build="build-fuzz"
out="$build/fuzz"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/fuzz/clang-i386.cmake" \
    -DCADRELUNE_SANITIZE=ON -DCADRELUNE_FUZZ_ENGINE=ON \
    -DCADRELUNE_WINDOWS=OFF -DCADRELUNE_WERROR=OFF >/dev/null
executables="cadrelune-fuzz-seeds cadrelune-fuzz-image-seeds"
for t in $targets; do
    executables="$executables cadrelune-fuzz-$t"
done
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $executables

"$out/cadrelune-fuzz-seeds" "$out/seeds"
"$out/cadrelune-fuzz-image-seeds" "$out/seeds"

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=""
for t in $targets; do
    mkdir -p "$out/corpus/$t" "$out/findings/$t"
    set -- "$out/corpus/$t" "$out/seeds/$t"
    # Not every target keeps inputs it once failed on; the configure above
    # refuses a fuzz/regressions folder that names no target.
    if [ -d "fuzz/regressions/$t" ]; then
        set -- "$@" "fuzz/regressions/$t"
    fi
    touch "$out/$t.started"
    "$out/cadrelune-fuzz-$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
        -artifact_prefix="$out/findings/$t/" -print_final_stats=1 "$@" >"$out/$t.log" 2>&1 &
    pids="$pids $t:$!"
done

failed=""
for entry in $pids; do
    t=${entry%%:*}
    if wait "${entry#*:}"; then
        echo "fuzz $t: $(grep -a -E '^stat::number_of_executed_units' "$out/$t.log" | awk '{print $2}') runs in ${seconds} s, no finding"
    else
        if [ -n "$(find "$out/findings/$t" -type f -newer "$out/$t.started")" ]; then
            echo "fuzz $t: FINDING, see $out/$t.log and $out/findings/$t/" >&2
        else
            # A target that could not start or was killed from outside has
            # no input to show, nor has a leak reported only at exit; the run
            # fails either way, and the log says which it was.
            echo "fuzz $t: failed without recording an input, see $out/$t.log" >&2
        fi
        tail -n 60 "$out/$t.log" >&2
        failed="$failed $t"
    fi
done
[ -z "$failed" ] || { echo "fuzz.sh: failed:$failed" >&2; exit 1; }

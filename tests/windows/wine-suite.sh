#!/bin/sh
# Runs the Windows test host under 32-bit Wine on a virtual X display.
#
#   wine-suite.sh start DIR        a fresh Wine prefix in DIR/prefix, booted once,
#                                  and an Xvfb display for the whole suite
#   wine-suite.sh run DIR EXE ARGS one run of EXE in that prefix and display;
#                                  EXE gets --shots=DIR/screenshots and the
#                                  BMP screenshots it leaves become PNG files
#   wine-suite.sh stop DIR         ends the display and the prefix's wineserver
#
# Every failure is loud: a prefix that does not boot, a display that does not
# come up or a host that never reports having loaded the plug-in fails the
# test; nothing is skipped.
set -eu

command=$1
dir=$2
shift 2

prefix=$dir/prefix
export WINEPREFIX="$prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No Mono or Gecko installers in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

fail() { echo "wine-suite: $*" >&2; exit 1; }

display_of() {
    [ -s "$dir/display" ] || fail "no virtual display; the suite's start step did not run or failed"
    echo ":$(cat "$dir/display")"
}

case "$command" in
start)
    command -v wine >/dev/null || fail "wine is not installed (scripts/setup.sh installs it)"
    command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/setup.sh installs it)"
    "$0" stop "$dir" 2>/dev/null || true
    rm -rf "$prefix" "$dir/display" "$dir/xvfb.pid"
    mkdir -p "$dir"
    # Xvfb picks a free display and writes its number to descriptor 3. It is
    # detached from this step's output so that the step can end.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    i=0
    while ! [ -s "$dir/display" ]; do
        i=$((i + 1))
        [ $i -le 100 ] || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
        kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || fail "Xvfb ended: $(cat "$dir/xvfb.log")"
        sleep 0.1
    done
    DISPLAY=$(display_of)
    export DISPLAY
    wineboot -i >"$dir/wineboot.log" 2>&1 || fail "wineboot failed: $(cat "$dir/wineboot.log")"
    # Windows that no window manager handles: without one on the virtual
    # display, Wine would wait for it on every window it hides.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$dir/wineboot.log" 2>&1 ||
        fail "cannot set up the prefix: $(cat "$dir/wineboot.log")"
    wineserver -w
    [ -f "$prefix/system.reg" ] || fail "wineboot left no prefix in $prefix"
    # A tiny file system for the full-disk test, where this user may mount one.
    mkdir -p "$dir/full"
    if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64k tmpfs "$dir/full" 2>/dev/null; then
        echo "wine-suite: a full-disk folder of 64 KiB in $dir/full"
    fi
    echo "wine-suite: prefix $prefix ready on display $DISPLAY ($(wine --version))"
    ;;
run)
    exe=$1
    shift
    DISPLAY=$(display_of)
    export DISPLAY
    out=$dir/last-run.log
    status=0
    shots=$dir/screenshots
    mkdir -p "$shots"
    # Wine shows the Unix tree as drive Z:.
    if mountpoint -q "$dir/full" 2>/dev/null; then
        CADRELUNE_FULL_DISK_DIR="Z:$(printf '%s' "$dir/full" | tr / '\\')"
        export CADRELUNE_FULL_DISK_DIR
    fi
    wine "$exe" "--shots=$shots" "$@" >"$out" 2>&1 || status=$?
    cat "$out"
    for bmp in "$shots"/*.bmp; do
        [ -e "$bmp" ] || continue
        convert "$bmp" "${bmp%.bmp}.png" || fail "cannot convert $bmp"
        rm -f "$bmp"
        echo "wine-suite: screenshot ${bmp%.bmp}.png"
    done
    grep -q "^cadrelune-wine-tests: loaded " "$out" || fail "the test host never loaded the plug-in under Wine"
    [ "$status" -eq 0 ] || fail "the test host failed with status $status"
    ;;
stop)
    if [ -s "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid" "$dir/display"
    fi
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
    fi
    if mountpoint -q "$dir/full" 2>/dev/null; then
        umount "$dir/full" 2>/dev/null || true
    fi
    ;;
*)
    fail "unknown command $command"
    ;;
esac

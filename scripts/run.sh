#!/bin/sh
# Sets up the machine, builds everything (the plug-in and its Windows build,
# the program, the GIMP plug-in, the manual page and the tests, so that
# `gimp/install.sh build`, `cmake --install build` and scripts/package.sh work
# right after it), and runs the main job: a sample clip made with
# `cadrelune new`, opened to a PNG through Cadrelune.so, saved back from that
# PNG, and compared with the original byte for byte.
set -eu
cd "$(dirname "$0")/.."

build=${CADRELUNE_BUILD_DIR:-build}
scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

work="$build/main-job"
rm -rf "$work"
mkdir -p "$work"
cadrelune="$build/cadrelune"

echo "== cadrelune new: 300 frames of 160 x 120 pixels with 8 separator rows"
"$cadrelune" new "$work/sample.cdl" --frames 300 --width 160 --height 120 --separator 8
"$cadrelune" info "$work/sample.cdl"

echo "== cadrelune open sample.cdl sample.png"
"$cadrelune" open "$work/sample.cdl" "$work/sample.png"
ls -l "$work/sample.png"

echo "== cadrelune save sample.png saved.cdl"
"$cadrelune" save "$work/sample.png" "$work/saved.cdl"

echo "== cmp sample.cdl saved.cdl"
cmp "$work/sample.cdl" "$work/saved.cdl"
echo "the saved clip equals the original, byte for byte"

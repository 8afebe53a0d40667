#!/bin/sh
# Sets up the machine, builds, and runs the main job: one dispatch round
# through the real Cadrelune.so.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" >/dev/null
build/cadrelune-demo

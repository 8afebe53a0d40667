#!/bin/sh
# Sets up the machine, builds both builds of the plug-in and runs every test.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
# A run in which no test ran fails like a run in which a test failed.
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

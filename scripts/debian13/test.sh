#!/bin/sh
# What CI does in the Debian 13 tree (scripts/debian13/run.sh runs this
# inside it): builds the GIMP 3 plug-in and everything the Debian 13 packages
# hold, in build-debian13, against Debian 13's libraries, and runs the GIMP 3
# tests, headless GIMP 3 runs with temporary profiles.
set -eu
cd "$(dirname "$0")/../.."
jobs=$(nproc)
build=build-debian13

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCADRELUNE_TESTS=OFF \
    -DCADRELUNE_NATIVE64=OFF
# The suite that runs on Debian 12 is not built again here: only what GIMP 3
# and the packages need.
cmake --build "$build" -j "$jobs" --target \
    cadrelune cadrelune_plugin file-cadrelune cadrelune-manpage windows cadrelune_gimp3_tests
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" -L gimp3

# The Debian 13 packages, made from this build (their fields and files
# checked), installed in the tree with apt-get, tried and removed again.
tests/install/check-package-files.sh "$build"
tests/install/check-packages-of.sh "$build"

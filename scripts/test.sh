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

# The same suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# with leak checking, in a second build folder (the Windows sub-build is off
# there). The symbol-table checks belong to the shipped binaries above.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCADRELUNE_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" \
        -E '^(linux_module_exports|windows_dll_tables)$'

# Each fuzz target for about a minute (clang and libFuzzer, in build-fuzz);
# any finding fails the run.
scripts/fuzz.sh

# The Debian 12 packages (cadrelune, gimp-plugin-cadrelune, the readers'),
# installed on this machine with apt-get, tried and removed again (as root;
# serialised by a lock, and removed on any failure), and the Windows zip
# beside them.
scripts/package.sh build
tests/install/check-packages-of.sh build

# The GIMP 3 plug-in and the Debian 13 packages, built, tested and tried in
# the Debian 13 tree that scripts/setup.sh made; the tree's mounts, and what
# the run changed in it, last only for the run.
scripts/debian13/run.sh scripts/debian13/test.sh

# The benchmark once on a tiny workload (a few seconds after its Release
# build in build-bench), so that the script and its programs keep working:
# its timings mean nothing at this size, but a saved clip or decoded image
# that differs fails the run.
scripts/bench.sh --quick >/dev/null

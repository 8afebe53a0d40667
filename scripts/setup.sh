#!/bin/sh
# Installs everything the build, the tests, the fuzzers, the benchmarks and the
# GIMP plug-in need on a fresh Debian 12 machine. Run as root; safe to run again.
set -eu

export DEBIAN_FRONTEND=noninteractive

# One list, checked against what is installed, so a second run does nothing.
PACKAGES="
    cmake make ninja-build pkg-config g++ gcc g++-multilib gcc-multilib
    g++-mingw-w64-i686 binutils-mingw-w64-i686
    clang-14 libclang-rt-14-dev lld-14
    libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386 googletest
    libpng-dev:i386 zlib1g-dev:i386 libspng-dev:i386 libdeflate-dev:i386
    libcli11-dev nlohmann-json3-dev
    wine wine32:i386 xvfb xauth x11-apps x11-utils xdotool
    imagemagick ffmpeg netpbm
    gimp libgimp2.0-dev:i386
    dpkg-dev zip unzip file man-db bash-completion shared-mime-info xdg-utils libfile-mimeinfo-perl desktop-file-utils
    python3
"
# cadrelune new --from-video reads animated WebP through libwebp's demuxer.
PACKAGES="$PACKAGES
    libwebp-dev:i386
"
# The engines test: pixi.js and Phaser (npm, test consumers only) read the
# sheet data in Debian's headless Chromium.
PACKAGES="$PACKAGES
    chromium nodejs
"
# The 64-bit build of the clip format library and its readers (build/native64).
PACKAGES="$PACKAGES
    libgtest-dev:amd64
"
# The Debian 13 tree that the GIMP 3 plug-in and the Debian 13 packages are
# built and tried in (scripts/debian13).
PACKAGES="$PACKAGES
    mmdebstrap
"
# The 64-bit readers (viewers/) and the programs their tests run them in:
# gdk-pixbuf, Qt 5, Python with Pillow and pytest, tumbler over D-Bus, GNOME's
# thumbnail factory through python3-gi (bubblewrap is its sandbox), eog.
PACKAGES="$PACKAGES
    libgdk-pixbuf-2.0-dev:amd64 libpng-dev:amd64 qtbase5-dev python3-dev python3-pil python3-pytest
    dbus tumbler python3-gi gir1.2-gdkpixbuf-2.0 gir1.2-gnomedesktop-3.0 bubblewrap eog
"
# The benchmark's figures: its chart of the ratios (scripts/bench-figures.sh), the strace of a replayed write pattern,
# and the profiles of what bounds the PNG figures (scripts/bench-profile.sh).
PACKAGES="$PACKAGES
    gnuplot-nox
    strace
    linux-perf
"

missing=""
# npm comes with some builds of Node.js and is its own package with Debian's.
if ! command -v npm >/dev/null 2>&1; then
    PACKAGES="$PACKAGES npm"
fi
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup.sh: missing:$missing" >&2
        echo "setup.sh: installing them needs root; run it as root or through sudo" >&2
        exit 1
    fi
    # Everything is 32-bit: the host's records are laid out for a 32-bit machine.
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing
fi

echo "setup.sh: all packages present"

# The Debian 13 tree, from the same Debian registry; kept between runs on this
# machine, so that a second run finds it made.
if [ "$(id -u)" -eq 0 ]; then
    "$(dirname "$0")/debian13/make-tree.sh" >/dev/null
fi

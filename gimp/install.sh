#!/bin/sh
# Installs the GIMP plug-in of a build into the user's GIMP profile: GIMP
# 2.10's (or the one GIMP2_DIRECTORY names) for a build made for it, GIMP 3's
# (or GIMP3_DIRECTORY's) for a build made in the Debian 13 tree:
#   gimp/install.sh [build folder, default: the checkout's build]
# It copies the ready folder <build>/file-cadrelune (the executable and the
# Cadrelune.so it loads) into the profile's plug-ins/ folder, where both GIMP
# versions look for a plug-in in a folder named as its executable. It runs
# from any folder: a build folder given is taken from the caller's folder, the
# default one from the checkout this script lies in.
set -eu

build=${1:-$(dirname "$0")/../build}
source="$build/file-cadrelune"
if [ ! -x "$source/file-cadrelune" ] || [ ! -f "$source/Cadrelune.so" ]; then
    echo "install.sh: $source does not hold file-cadrelune and Cadrelune.so; build first" >&2
    exit 1
fi

config=${XDG_CONFIG_HOME:-$HOME/.config}
if grep -q '^CADRELUNE_GIMP_VERSION:INTERNAL=3$' "$build/CMakeCache.txt" 2>/dev/null; then
    profile=${GIMP3_DIRECTORY:-$config/GIMP/3.0}
else
    profile=${GIMP2_DIRECTORY:-$config/GIMP/2.10}
fi
target="$profile/plug-ins/file-cadrelune"
mkdir -p "$target"
cp "$source/file-cadrelune" "$source/Cadrelune.so" "$target/"
echo "install.sh: installed into $target"

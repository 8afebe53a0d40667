#!/bin/sh
# Installs the GIMP plug-in into the user's GIMP 2.10 profile, or into the
# profile that GIMP2_DIRECTORY names:
#   gimp/gimp2/install.sh [build folder, default: the checkout's build]
# It copies the ready folder <build>/file-cadrelune (the executable and the
# Cadrelune.so it loads) into the profile's plug-ins/ folder. It runs from any
# folder: a build folder given is taken from the caller's folder, the default
# one from the checkout this script lies in.
set -eu

build=${1:-$(dirname "$0")/../../build}
source="$build/file-cadrelune"
if [ ! -x "$source/file-cadrelune" ] || [ ! -f "$source/Cadrelune.so" ]; then
    echo "install.sh: $source does not hold file-cadrelune and Cadrelune.so; build first" >&2
    exit 1
fi

profile=${GIMP2_DIRECTORY:-${XDG_CONFIG_HOME:-$HOME/.config}/GIMP/2.10}
target="$profile/plug-ins/file-cadrelune"
mkdir -p "$target"
cp "$source/file-cadrelune" "$source/Cadrelune.so" "$target/"
echo "install.sh: installed into $target"

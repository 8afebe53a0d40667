#!/bin/sh
# Tries the Debian packages that scripts/package.sh made in a build folder
# (cadrelune, gimp-plugin-cadrelune and the amd64 readers' packages there are)
# with check-package.sh; its "skipped" (77: not root, or installed already)
# is no failure here.
#   check-packages-of.sh BUILD
set -eu
build=$1
version=$("$build/cadrelune" --version | cut -d" " -f2)
status=0
# shellcheck disable=SC2046
"$(dirname "$0")/check-package.sh" "$build/cadrelune_${version}_i386.deb" \
    "$build/gimp-plugin-cadrelune_${version}_i386.deb" $(ls "$build"/*_"${version}"_amd64.deb 2>/dev/null) ||
    status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    exit "$status"
fi

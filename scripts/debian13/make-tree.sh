#!/bin/sh
# Makes the Debian 13 tree in which the GIMP 3 plug-in and the Debian 13
# packages are built and tried, and prints its folder:
#   scripts/debian13/make-tree.sh
# mmdebstrap makes it from the Debian registry this machine's apt uses, with
# the packages of packages.list beside this script (amd64, and i386 as a
# foreign architecture for the 32-bit build). A made tree is kept under
# /var/cache/cadrelune (CADRELUNE_TREE_CACHE), named by a checksum of the
# package list and of how it is made, so a second run finds it and does
# nothing; a changed list makes a new tree. Of the older trees the newest is
# kept too (checkouts of the list before and after a change take turns on one
# machine), the rest are removed unless a run is using them
# (scripts/debian13/run.sh holds a shared lock on its tree). Run as root; runs
# in parallel wait for each other.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
cache=${CADRELUNE_TREE_CACHE:-/var/cache/cadrelune}
suite=trixie

# The machine's own Debian registry (its apt sources name it), so the tree
# comes from nowhere else.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}

packages=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.list" | grep . | sort | paste -sd, -)
# Everything that decides the tree's contents goes into its name.
recipe="mmdebstrap variant=apt arch=amd64,i386 suite=$suite mirror=$mirror include=$packages"
key=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-16)
tree=$cache/debian13-$key

mkdir -p "$cache"
exec 9>"$cache/debian13.lock"
flock 9

if [ ! -f "$tree/.cadrelune-tree" ]; then
    echo "make-tree.sh: making the Debian 13 tree $tree" >&2
    rm -rf "$tree.new"
    # The registry's index files may be older than their stated validity:
    # the machine's apt accepts them so, and the tree's apt does the same.
    mmdebstrap --quiet --variant=apt --architectures=amd64,i386 \
        --aptopt='Acquire::Check-Valid-Until "false"' \
        --aptopt='Acquire::Check-Date "false"' \
        --aptopt='APT::Install-Recommends "false"' \
        --include="$packages" \
        "$suite" "$tree.new" "$mirror" >&2
    printf '%s\n' "$recipe" >"$tree.new/.cadrelune-tree"
    # shellcheck disable=SC2012
    for old in $(ls -dt "$cache"/debian13-* | grep -vx "$tree.new" | tail -n +2); do
        if flock -xn "$old/.cadrelune-tree" true 2>/dev/null; then
            rm -rf "$old"
        fi
    done
    mv "$tree.new" "$tree"
fi
echo "$tree"

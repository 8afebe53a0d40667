#!/bin/sh
# Runs a command inside the Debian 13 tree (made first if need be):
#   scripts/debian13/run.sh COMMAND [ARGUMENT...]
# The checkout is seen inside the tree at its own path, and the command runs
# in the caller's folder, which must lie inside the checkout. For the run the
# tree gets /proc, /dev and a temporary folder of its own as /tmp; they are
# mounted in a mount namespace of this run alone (so parallel runs do not see
# each other's, and nothing is left behind even if the run is killed) and
# unmounted again when the command ends, whether it succeeded or not. The
# command's status is the script's. The run sees the tree through an overlay
# whose changes are dropped afterwards (a package a test installs, apt's
# lists), so the kept tree stays as it was made. Run as root.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
case $(pwd)/ in
"$checkout"/*) ;;
*)
    echo "run.sh: run it from inside the checkout $checkout" >&2
    exit 2
    ;;
esac

if [ "${CADRELUNE_IN_NAMESPACE:-}" != 1 ]; then
    tree=$("$here/make-tree.sh")
    # Held for the run, so that no newer list's make-tree.sh removes the tree.
    exec 8<"$tree/.cadrelune-tree"
    flock -s 8
    CADRELUNE_IN_NAMESPACE=1 CADRELUNE_TREE=$tree exec unshare --mount --propagation private -- "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-debian13.XXXXXX")
tree=$scratch/root
mounted=
unmount() {
    for point in $mounted; do
        umount -R "$point" 2>/dev/null || umount -l "$point"
    done
    rm -rf "$scratch"
}
trap unmount EXIT
trap 'exit 130' INT TERM HUP

mkdir -p "$tree" "$scratch/changes" "$scratch/work" "$scratch/tmp"
mount -t overlay overlay -o "lowerdir=$CADRELUNE_TREE,upperdir=$scratch/changes,workdir=$scratch/work" "$tree"
mounted=$tree

bind() { # source, target inside the tree, extra mount options
    mkdir -p "$tree$2"
    mount --rbind "$1" "$tree$2"
    mounted="$tree$2 $mounted"
}
mkdir -p "$tree/proc"
mount -t proc proc "$tree/proc"
mounted="$tree/proc $mounted"
bind /dev /dev
chmod 1777 "$scratch/tmp"
bind "$scratch/tmp" /tmp
bind "$checkout" "$checkout"

status=0
chroot "$tree" /usr/bin/env -i \
    HOME=/tmp PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 TMPDIR=/tmp \
    ${CI:+CI=$CI} \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' run.sh "$(pwd)" "$@" || status=$?
exit "$status"

#!/bin/sh
# Installs the Debian packages of a build with apt-get, on this machine
# (Debian 12) or in the Debian 13 tree, whichever release they were built
# for, tries them as a user would, removes the GIMP plug-in's package alone
# (the program stays, and works), then the rest, leaving the machine as it
# was:
#   check-package.sh CADRELUNE.deb GIMP-PLUGIN-CADRELUNE.deb [READER.deb...]
# The amd64 packages of the 64-bit readers, when given, are installed with it
# and tried through the programs that use them (check-reader-packages.sh).
# Needs root. Runs one at a time on a machine (a lock), and not at all when
# the package is already installed (exit 77: skipped). The packages are
# removed whatever happens, and so is every package their install brought in.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
deb=$(absolute "$1")
plugin_deb=$(absolute "$2")
shift 2
readers=
for reader in "$@"; do readers="$readers $(absolute "$reader")"; done
fail() { echo "check-package: $*" >&2; exit 1; }
# The GIMP library the plug-in links, as its package names it, and where the
# release's GIMP looks for system plug-ins.
libgimp=$(dpkg-deb -f "$plugin_deb" Depends | tr ',' '\n' | sed -n 's/^ *\(libgimp[^ ]*\).*/\1/p' | head -n 1)
case $libgimp in
libgimp2.0) gimpdir=/usr/lib/gimp/2.0/plug-ins/file-cadrelune ;;
libgimp-3.0-0) gimpdir=/usr/lib/$(uname -m)-linux-gnu/gimp/3.0/plug-ins/file-cadrelune ;;
*) fail "gimp-plugin-cadrelune depends on no GIMP library: $(dpkg-deb -f "$plugin_deb" Depends)" ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "check-package: needs root; skipped" >&2
    exit 77
fi
exec 9>/run/lock/cadrelune-check-package.lock
flock -w 1800 9 || fail "another package check holds the lock"
installed() { dpkg-query -W -f='${Status}\n' "${1:-cadrelune}" 2>/dev/null | grep -q 'ok installed'; }
if installed; then
    echo "check-package: cadrelune is installed already; skipped" >&2
    exit 77
fi
dpkg -L cadrelune >/dev/null 2>&1 && fail "dpkg still lists files of cadrelune before the install"

work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-check-package.XXXXXX")
dpkg-query -W -f='${Package}:${Architecture}\n' | sort >"$work/before"
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=900 "$@"; }
remove() {
    if installed || dpkg -L cadrelune >/dev/null 2>&1 || dpkg -L gimp-plugin-cadrelune >/dev/null 2>&1; then
        apt_get purge cadrelune gimp-plugin-cadrelune >"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
    fi
    dpkg-query -W -f='${Package}:${Architecture}\n' | sort >"$work/after"
    brought=$(comm -13 "$work/before" "$work/after")
    if [ -n "$brought" ]; then
        # shellcheck disable=SC2086
        apt_get purge $brought >>"$work/purge.log" 2>&1 || cat "$work/purge.log" >&2
    fi
}
cleanup() {
    status=$?
    remove
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A fresh machine's apt knows its registry's packages (the Debian 13 tree is
# made without the lists).
if [ -z "$(ls /var/lib/apt/lists/*_Packages 2>/dev/null)" ]; then
    apt-get update -q >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; fail "apt-get update failed"; }
fi

# First, what apt would do on a machine that has the amd64 GIMP and no i386
# package yet: a simulation against this machine's package list without its
# i386 packages (and without what needs them). The package must install with
# its i386 libraries beside GIMP, removing nothing.
# Newer apt (Debian 13's) asks dpkg for the foreign architectures in the
# folder of the status file it is given: the machine's list goes beside it.
mkdir "$work/dpkg"
cp /var/lib/dpkg/arch "$work/dpkg/arch"
python3 - "$work/dpkg/status" <<'PYTHON'
import sys
stanzas = open("/var/lib/dpkg/status").read().split("\n\n")
kept = [s for s in stanzas if "\nArchitecture: i386" not in s]
open(sys.argv[1], "w").write("\n\n".join(kept))
PYTHON
for round in 1 2 3 4 5 6 7 8; do
    apt-get -s -o Dir::State::status="$work/dpkg/status" install --no-install-recommends "$deb" "$plugin_deb" \
        >"$work/simulated" 2>&1 || true
    broken=$(sed -n 's/^ \([a-z0-9.+-]*\) : Depends.*/\1/p' "$work/simulated" | sort -u)
    [ -n "$broken" ] || break
    python3 - "$work/dpkg/status" $broken <<'PYTHON'
import sys
path, broken = sys.argv[1], set(sys.argv[2:])
stanzas = open(path).read().split("\n\n")
kept = [s for s in stanzas if not any(line[len("Package: "):] in broken for line in s.split("\n") if line.startswith("Package: "))]
open(path, "w").write("\n\n".join(kept))
PYTHON
done
for package in cadrelune gimp-plugin-cadrelune; do
    grep -q "^Inst $package:i386 " "$work/simulated" ||
        { cat "$work/simulated" >&2; fail "apt would not install $package beside the amd64 GIMP"; }
done
grep -q "^Inst $libgimp:i386 " "$work/simulated" || fail "apt would not bring in the i386 $libgimp"
grep -q '^Remv ' "$work/simulated" && fail "apt would remove packages to install it: $(grep '^Remv ' "$work/simulated")"
grep -q '^Package: gimp$' "$work/dpkg/status" || fail "the simulated machine has no GIMP"

# shellcheck disable=SC2086
apt_get install --no-install-recommends "$deb" "$plugin_deb" $readers >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "apt-get install $deb $plugin_deb$readers failed"
}
dpkg -L cadrelune >"$work/files"
dpkg -L gimp-plugin-cadrelune >>"$work/files"
for reader in $readers; do
    dpkg -L "$(dpkg-deb -f "$reader" Package)" >>"$work/files"
done
cd "$work"

# The program from PATH round-trips a clip byte for byte.
round_trip() { # name
    [ "$(command -v cadrelune)" = /usr/bin/cadrelune ] || fail "cadrelune is not /usr/bin/cadrelune on PATH"
    cadrelune new "$1.cdl" --frames 9 --width 16 --height 12 --separator 4
    cadrelune open "$1.cdl" "$1.png"
    cadrelune save "$1.png" "$1-saved.cdl"
    cmp "$1.cdl" "$1-saved.cdl" || fail "cadrelune did not save the clip it opened byte for byte"
}
round_trip clip

# GIMP with a fresh profile, which holds no plug-in, opens the clip through
# the system plug-in and saves it back unchanged: the release's GIMP, with its
# own batch forms.
mkdir profile
if [ "$libgimp" = libgimp2.0 ]; then
    GIMP2_DIRECTORY=$work/profile timeout -k 10 300 gimp-console-2.10 -i -d -f \
        -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$work/clip.cdl\" \"clip.cdl\"))))
              (gimp-file-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image))
                              \"$work/gimp.cdl\" \"gimp.cdl\"))" \
        -b '(gimp-quit 0)' >gimp.log 2>&1 || { cat gimp.log >&2; fail "GIMP could not open and save the clip"; }
else
    GIMP3_DIRECTORY=$work/profile timeout -k 10 300 gimp-console-3.0 -i -d -f --quit \
        --batch-interpreter=plug-in-script-fu-eval \
        -b "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$work/clip.cdl\"))))
              (gimp-file-save RUN-NONINTERACTIVE image \"$work/gimp.cdl\" -1))" \
        >gimp.log 2>&1 || { cat gimp.log >&2; fail "GIMP could not open and save the clip"; }
fi
[ -z "$(ls -A profile/plug-ins 2>/dev/null)" ] || fail "the fresh profile holds plug-ins"
cmp clip.cdl gimp.cdl || { cat gimp.log >&2; fail "GIMP's save of the clip differs from it"; }

# The desktop knows the type, by the name,
type=$(xdg-mime query filetype clip.cdl)
[ "$type" = image/x-cadrelune ] || fail "xdg-mime says '$type' for a clip"

# and opens it in GIMP.
default=$(xdg-mime query default image/x-cadrelune)
[ "$default" = cadrelune-gimp.desktop ] || fail "xdg-mime opens clips with '$default'"

# The readers, in the programs that use them.
if [ -n "$readers" ]; then
    "$here/check-reader-packages.sh" "$work/readers" "$(dirname "$deb")/native64" || fail "the readers' packages"
fi

# The manual page, the completion and the file(1) rule.
[ "$(man -w cadrelune)" = /usr/share/man/man1/cadrelune.1.gz ] || fail "man -w cadrelune: $(man -w cadrelune 2>&1)"
completion=$(bash -c '. /usr/share/bash-completion/bash_completion
    _completion_loader cadrelune
    COMP_WORDS=(cadrelune thu); COMP_CWORD=1; _cadrelune; echo "${COMPREPLY[*]}"')
[ "$completion" = thumbnail ] || fail "bash completes 'cadrelune thu' as '$completion'"
completion=$(bash -c '. /usr/share/bash-completion/bash_completion
    _completion_loader cadrelune
    COMP_WORDS=(cadrelune save --jo); COMP_CWORD=2; _cadrelune; echo "${COMPREPLY[*]}"')
[ "$completion" = --jobs ] || fail "bash completes 'cadrelune save --jo' as '$completion'"
man cadrelune 2>/dev/null | grep -q -- '--jobs' || fail "the manual page does not name --jobs"
file -m /usr/share/cadrelune/magic clip.cdl | grep -q 'Cadrelune clip, 9 frames of 16x12 pixels' ||
    fail "file -m /usr/share/cadrelune/magic: $(file -m /usr/share/cadrelune/magic clip.cdl)"

# Without the GIMP plug-in's package the program stays, and works.
apt_get purge gimp-plugin-cadrelune >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge gimp-plugin-cadrelune"; }
installed gimp-plugin-cadrelune && fail "gimp-plugin-cadrelune is still installed"
installed || fail "removing gimp-plugin-cadrelune removed cadrelune"
[ ! -e "$gimpdir" ] || fail "the GIMP plug-in's folder remains without its package"
round_trip alone

# Removed, nothing of them remains.
remove
installed && fail "cadrelune is still installed"
dpkg -L cadrelune >/dev/null 2>&1 && fail "dpkg still lists files of cadrelune"
while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then
        fail "$path remains after the removal"
    fi
done <"$work/files"
[ ! -e "$gimpdir" ] || fail "the GIMP plug-in's folder remains"
type=$(xdg-mime query filetype clip.cdl)
[ "$type" != image/x-cadrelune ] || fail "the desktop still knows the type after the removal"
for reader in $readers; do
    dpkg -L "$(dpkg-deb -f "$reader" Package)" >/dev/null 2>&1 && fail "dpkg still lists files of $reader"
done
echo "check-package: installed, tried and removed $deb $plugin_deb$readers"

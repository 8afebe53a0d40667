#!/bin/sh
# `cmake --install` into a fresh prefix: every file lands where it belongs,
# and the installed program, run from there, finds its installed plug-in and
# round-trips a clip; the GIMP plug-in's Cadrelune.so is the installed one.
#   check-install-tree.sh BUILD
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-prefix.XXXXXX")
# The build's list of what a real install put where stays the user's.
manifest=$build/install_manifest.txt
[ ! -f "$manifest" ] || cp -p "$manifest" "$prefix/manifest"
restore() {
    if [ -f "$prefix/manifest" ]; then mv "$prefix/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$prefix"
}
trap restore EXIT
trap 'exit 1' INT TERM
fail() { echo "check-install-tree: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" >/dev/null

# The install lists what it wrote in the prefix, and exactly that: every
# file and link under the prefix, nothing elsewhere.
installed=$prefix/usr/share/cadrelune/installed-files.txt
[ -f "$installed" ] || fail "the install wrote no share/cadrelune/installed-files.txt"
(cd "$prefix/usr" && find . -type f -o -type l) | sed "s|^\.|$prefix/usr|" | sort >"$prefix/found"
sort "$installed" | cmp -s - "$prefix/found" ||
    fail "installed-files.txt does not list what lies in the prefix: $(sort "$installed" | diff - "$prefix/found")"
# Making the package installs the same build again, into a staging tree: the
# lists of the install above, in the prefix and in the build folder, still
# name the prefix's files and nothing else.
cp "$installed" "$prefix/listed"
"$source/scripts/package.sh" "$build" >/dev/null
cmp -s "$installed" "$prefix/listed" || fail "making the package changed the prefix's installed-files.txt"
sort "$manifest" | cmp -s - "$prefix/found" ||
    fail "after making the package, $manifest names other files: $(sort "$manifest" | diff - "$prefix/found")"

for file in bin/cadrelune lib/cadrelune/Cadrelune.so share/man/man1/cadrelune.1 \
    share/bash-completion/completions/cadrelune share/mime/packages/cadrelune.xml \
    share/cadrelune/imagemagick/delegates.xml share/applications/cadrelune-gimp.desktop \
    share/cadrelune/magic share/doc/cadrelune/LICENSE; do
    [ -f "$prefix/usr/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/usr/bin/cadrelune" ] || fail "bin/cadrelune is not executable"
if [ -f "$build/windows/plugin/Cadrelune.dll" ]; then
    cmp "$build/windows/plugin/Cadrelune.dll" "$prefix/usr/share/cadrelune/windows/Cadrelune.dll" ||
        fail "share/cadrelune/windows/Cadrelune.dll is not the built DLL"
fi
if [ -x "$build/file-cadrelune/file-cadrelune" ]; then
    gimp=$prefix/usr/lib/gimp/2.0/plug-ins/file-cadrelune
    [ -x "$gimp/file-cadrelune" ] || fail "the GIMP plug-in is not in GIMP's plug-in folder"
    [ "$(readlink -f "$gimp/Cadrelune.so")" = "$(readlink -f "$prefix/usr/lib/cadrelune/Cadrelune.so")" ] ||
        fail "the GIMP plug-in's Cadrelune.so is not the installed one"
fi

# Nothing outside the tree tells the installed program where its plug-in is.
program=$prefix/usr/bin/cadrelune
unset CADRELUNE_PLUGIN
cd "$prefix"
"$program" --version | grep -qx 'cadrelune [0-9.]*' || fail "--version"
"$program" new clip.cdl --frames 7 --width 6 --height 4 --separator 2
"$program" open clip.cdl image.png
"$program" save image.png saved.cdl
cmp clip.cdl saved.cdl || fail "the installed program did not round-trip the clip"

# ImageMagick's delegates run the installed program by its path.
grep -q "command=\"&quot;$program&quot; open " "$prefix/usr/share/cadrelune/imagemagick/delegates.xml" ||
    fail "the ImageMagick delegates do not run the installed program"

# One manual section per command that --help lists.
commands=$("$program" --help | awk '/^[^ ]/ { l = ($0 ~ /^Subcommands:/); next } l && /^  [a-z]/ { print $1 }')
printf '%s\n' "$commands" | grep -qx thumbnail || fail "no commands found in --help: $commands"
for command in $commands; do
    grep -qx ".SS $command" "$prefix/usr/share/man/man1/cadrelune.1" || fail "the manual has no section for $command"
done

# The desktop's files, as the desktop reads them from this prefix.
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/usr/share/applications/cadrelune-gimp.desktop" || fail "the desktop entry"
fi
update-mime-database "$prefix/usr/share/mime"
type=$(XDG_DATA_DIRS=$prefix/usr/share xdg-mime query filetype clip.cdl)
[ "$type" = image/x-cadrelune ] || fail "xdg-mime says '$type' for a clip"
man -l "$prefix/usr/share/man/man1/cadrelune.1" >/dev/null 2>&1 || fail "man cannot read the page"
# gimp/install.sh works from any folder: a build folder given from the
# caller's folder, and by default the checkout's own build.
if [ -x "$build/file-cadrelune/file-cadrelune" ]; then
    GIMP2_DIRECTORY=$prefix/profile "$source/gimp/install.sh" "$build" >/dev/null
    [ -x "$prefix/profile/plug-ins/file-cadrelune/file-cadrelune" ] || fail "gimp/install.sh from $PWD"
    if [ "$build" = "$source/build" ]; then
        rm -rf "$prefix/profile"
        (cd / && GIMP2_DIRECTORY=$prefix/profile "$source/gimp/install.sh" >/dev/null)
        [ -f "$prefix/profile/plug-ins/file-cadrelune/Cadrelune.so" ] || fail "gimp/install.sh from / by default"
    fi
fi
# The README's uninstall removes every file the install wrote; what remains
# is the MIME database that update-mime-database made above.
xargs -d '\n' rm -f <"$installed"
left=$(cd "$prefix/usr" && find . \( -type f -o -type l \) ! -path './share/mime/*')
[ -z "$left" ] || fail "the uninstall left: $left"
echo "check-install-tree: the installed tree works"

#!/bin/sh
# The Debian packages and the Windows zip that scripts/package.sh makes from a
# build for either Debian release: their fields (i386; cadrelune depends on
# no GIMP library; gimp-plugin-cadrelune depends on cadrelune of its version
# and on the GIMP library of the release the build was made in, libgimp2.0 on
# Debian 12 or libgimp-3.0-0 on Debian 13, which install beside an amd64
# GIMP, never on gimp; it enhances gimp) and their files, and the zip's three
# files.
#   check-package-files.sh BUILD
set -eu
build=$(cd "$1" && pwd)
fail() { echo "check-package-files: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../scripts/package.sh" "$build" >/dev/null
version=$("$build/cadrelune" --version | cut -d' ' -f2)
deb=$build/cadrelune_${version}_i386.deb
plugin_deb=$build/gimp-plugin-cadrelune_${version}_i386.deb
if grep -q '^CADRELUNE_GIMP_VERSION:INTERNAL=3$' "$build/CMakeCache.txt"; then
    libgimp=libgimp-3.0-0
    gimpdir=./usr/lib/$(uname -m)-linux-gnu/gimp/3.0/plug-ins/file-cadrelune
else
    libgimp=libgimp2.0
    gimpdir=./usr/lib/gimp/2.0/plug-ins/file-cadrelune
fi

field() { dpkg-deb -f "$deb" "$1"; }
depends_of() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//'; }
[ "$(field Package)" = cadrelune ] || fail "Package: $(field Package)"
for package in "$deb" "$plugin_deb"; do
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "$package: Version: $(dpkg-deb -f "$package" Version)"
    [ "$(dpkg-deb -f "$package" Architecture)" = i386 ] || fail "$package is not i386"
    depends_of "$package" | grep -qx gimp && fail "$package: Depends names gimp: $(dpkg-deb -f "$package" Depends)"
done
for needed in libc6 libstdc++6 libpng16-16; do
    depends_of "$deb" | grep -q "^$needed" || fail "Depends lacks $needed: $(field Depends)"
done
depends_of "$deb" | grep -q '^libgimp\|^libgtk\|^libgegl' && fail "cadrelune depends on GIMP's libraries: $(field Depends)"
[ "$(dpkg-deb -f "$plugin_deb" Package)" = gimp-plugin-cadrelune ] || fail "$plugin_deb: Package"
[ "$(dpkg-deb -f "$plugin_deb" Enhances)" = gimp ] || fail "gimp-plugin-cadrelune: Enhances: $(dpkg-deb -f "$plugin_deb" Enhances)"
dpkg-deb -f "$plugin_deb" Depends | grep -q "^cadrelune (= $version), " ||
    fail "gimp-plugin-cadrelune does not depend on cadrelune $version: $(dpkg-deb -f "$plugin_deb" Depends)"
depends_of "$plugin_deb" | grep -qx "$libgimp" ||
    fail "gimp-plugin-cadrelune's Depends lacks $libgimp: $(dpkg-deb -f "$plugin_deb" Depends)"

holds() { # package, path...
    package=$1
    shift
    files=$(dpkg-deb -c "$package" | awk '{ print $6 }')
    for path in "$@"; do
        printf '%s\n' "$files" | grep -qx "$path" || fail "$(basename "$package") lacks $path"
    done
}
holds "$deb" ./usr/bin/cadrelune ./usr/lib/cadrelune/Cadrelune.so \
    ./usr/share/man/man1/cadrelune.1.gz ./usr/share/bash-completion/completions/cadrelune \
    ./usr/share/mime/packages/cadrelune.xml ./usr/share/cadrelune/imagemagick/delegates.xml \
    ./usr/share/cadrelune/magic ./usr/share/doc/cadrelune/copyright
holds "$plugin_deb" "$gimpdir/file-cadrelune" "$gimpdir/Cadrelune.so" \
    ./usr/share/applications/cadrelune-gimp.desktop ./usr/share/doc/gimp-plugin-cadrelune/copyright
dpkg-deb -c "$deb" | grep -q 'plug-ins\|cadrelune-gimp.desktop' && fail "cadrelune holds the GIMP plug-in's files"
# A build without the Windows side packages no DLL.
if [ -f "$build/windows/plugin/Cadrelune.dll" ]; then
    holds "$deb" ./usr/share/cadrelune/windows/Cadrelune.dll
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-package-files.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work" ./usr/share/cadrelune/imagemagick/delegates.xml
grep -q 'command="&quot;/usr/bin/cadrelune&quot; save --through-link' "$work/usr/share/cadrelune/imagemagick/delegates.xml" ||
    fail "the packaged ImageMagick delegates do not run /usr/bin/cadrelune"
[ "$(field Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field Multi-Arch), not foreign (the amd64 readers depend on it)"

# The 64-bit readers' amd64 packages: each its files, and dependencies on
# the libraries its binaries link.
if [ -d "$build/native64" ]; then
    while read -r name needs paths; do
        amd64=$build/${name}_${version}_amd64.deb
        [ "$(dpkg-deb -f "$amd64" Architecture)" = amd64 ] || fail "$name is not amd64"
        for needed in $(echo "$needs" | tr ',' ' '); do
            dpkg-deb -f "$amd64" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx "$needed" ||
                fail "$name's Depends lacks $needed: $(dpkg-deb -f "$amd64" Depends)"
        done
        for path in $paths; do
            dpkg-deb -c "$amd64" | awk '{ print $6 }' | grep -qx "./usr/$path" || fail "$name lacks /usr/$path"
        done
    done <<PACKAGES
cadrelune-thumbnailer libpng16-16,cadrelune libexec/cadrelune/cadrelune-thumbnailer share/thumbnailers/cadrelune.thumbnailer
cadrelune-pixbuf-loader libgdk-pixbuf-2.0-0,cadrelune lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-cadrelune.so
cadrelune-qt-imageformat libqt5gui5,libqt5core5a lib/x86_64-linux-gnu/qt5/plugins/imageformats/libqcadrelune.so
python3-cadrelune python3,python3-pil lib/python3/dist-packages/cadrelune/pillow.py lib/python3/dist-packages/cadrelune/__init__.py
PACKAGES
    dpkg-deb --fsys-tarfile "$build/cadrelune-thumbnailer_${version}_amd64.deb" |
        tar -x -C "$work" ./usr/share/thumbnailers/cadrelune.thumbnailer
    grep -qx 'Exec=/usr/libexec/cadrelune/cadrelune-thumbnailer -s %s %i %o' \
        "$work/usr/share/thumbnailers/cadrelune.thumbnailer" ||
        fail "the packaged thumbnailer entry does not run the 64-bit thumbnailer"
    dpkg-deb --ctrl-tarfile "$build/cadrelune-pixbuf-loader_${version}_amd64.deb" | tar -x -C "$work" ./triggers
    grep -qx 'activate-noawait /usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders' "$work/triggers" ||
        fail "the loader's package does not trigger gdk-pixbuf's loader list"
fi

zip=$build/cadrelune-${version}-windows.zip
if [ -f "$build/windows/plugin/Cadrelune.dll" ]; then
    listed=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
    [ "$listed" = "Cadrelune.dll LICENSE.txt README.txt " ] || fail "the zip holds: $listed"
    unzip -p "$zip" Cadrelune.dll | cmp - "$build/windows/plugin/Cadrelune.dll" || fail "the zip's DLL is not the built one"
    unzip -p "$zip" LICENSE.txt | grep -q 'Copyright 2026 The Cadrelune developers' || fail "the zip's licence"
fi
echo "check-package-files: $deb, $plugin_deb and the zip hold what they should"

#!/bin/sh
# The Debian package and the Windows zip that scripts/package.sh makes: the
# package's fields (i386; the GIMP part depends on libgimp2.0, which installs
# beside an amd64 GIMP, never on gimp; it enhances gimp) and its files, and
# the zip's three files.
#   check-package-files.sh BUILD
set -eu
build=$(cd "$1" && pwd)
fail() { echo "check-package-files: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../scripts/package.sh" "$build" >/dev/null
version=$("$build/cadrelune" --version | cut -d' ' -f2)
deb=$build/cadrelune_${version}_i386.deb

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = cadrelune ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = i386 ] || fail "Architecture: $(field Architecture)"
[ "$(field Enhances)" = gimp ] || fail "Enhances: $(field Enhances)"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for needed in libc6 libstdc++6 libpng16-16 libgimp2.0; do
    printf '%s\n' "$depends" | grep -qx "$needed" || fail "Depends lacks $needed: $(field Depends)"
done
printf '%s\n' "$depends" | grep -qx gimp && fail "Depends names gimp: $(field Depends)"

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/cadrelune ./usr/lib/cadrelune/Cadrelune.so \
    ./usr/lib/gimp/2.0/plug-ins/file-cadrelune/file-cadrelune \
    ./usr/lib/gimp/2.0/plug-ins/file-cadrelune/Cadrelune.so \
    ./usr/share/man/man1/cadrelune.1.gz ./usr/share/bash-completion/completions/cadrelune \
    ./usr/share/mime/packages/cadrelune.xml ./usr/share/cadrelune/imagemagick/delegates.xml \
    ./usr/share/applications/cadrelune-gimp.desktop ./usr/share/cadrelune/magic \
    ./usr/share/doc/cadrelune/copyright; do
    printf '%s\n' "$files" | grep -qx "$path" || fail "the package lacks $path"
done
# A build without the Windows side packages no DLL.
if [ -f "$build/windows/plugin/Cadrelune.dll" ]; then
    printf '%s\n' "$files" | grep -qx ./usr/share/cadrelune/windows/Cadrelune.dll ||
        fail "the package lacks ./usr/share/cadrelune/windows/Cadrelune.dll"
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
echo "check-package-files: $deb and its zip hold what they should"

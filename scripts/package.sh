#!/bin/sh
# Makes the Debian package and the Windows zip from an install of a build:
#   scripts/package.sh [build folder, default build]
# writes <build>/cadrelune_VERSION_i386.deb and
# <build>/cadrelune-VERSION-windows.zip, and the amd64 packages of the 64-bit
# readers (scripts/package-native64.sh). The package holds the install tree
# under /usr; its dependencies are what dpkg-shlibdeps finds the binaries
# need (the GIMP plug-in's libgimp2.0, which installs beside an amd64 GIMP,
# never gimp itself). Needs dpkg-dev and zip (scripts/setup.sh).
set -eu

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
version=$("$build/cadrelune" --version | sed 's/^cadrelune //')
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-package.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# dpkg-shlibdeps wants the tree where a Debian source tree keeps it.
root=$work/debian/cadrelune
mkdir -p "$root/DEBIAN"
printf 'Source: cadrelune\n\nPackage: cadrelune\nArchitecture: i386\n' >"$work/debian/control"
# The component's own name makes CMake list the staging in
# install_manifest_cadrelune.txt: install_manifest.txt stays the list of the
# user's own install. dpkg keeps the package's list, so the install's list of
# its files stays out of the package.
DESTDIR=$root cmake --install "$build" --prefix /usr --component cadrelune >/dev/null
rm "$root/usr/share/cadrelune/installed-files.txt"

# As Debian ships them: binaries without debugging sections, a compressed
# manual page, the licence as the copyright file.
binaries=
for binary in usr/bin/cadrelune usr/lib/cadrelune/Cadrelune.so \
    usr/lib/gimp/2.0/plug-ins/file-cadrelune/file-cadrelune; do
    if [ -f "$root/$binary" ]; then
        strip --strip-debug "$root/$binary"
        binaries="$binaries -edebian/cadrelune/$binary"
    fi
done
gzip -9n "$root/usr/share/man/man1/cadrelune.1"
mv "$root/usr/share/doc/cadrelune/LICENSE" "$root/usr/share/doc/cadrelune/copyright"

# The plug-in takes its imports from the program that loads it, which
# dpkg-shlibdeps cannot know; its warnings about them are expected.
depends=$(cd "$work" && dpkg-shlibdeps -O --warnings=0 $binaries |
    sed -n 's/^shlibs:Depends=//p')

cat >"$root/DEBIAN/control" <<CONTROL
Package: cadrelune
Version: $version
Architecture: i386
Multi-Arch: foreign
Maintainer: The Cadrelune developers <cadrelune@example.org>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: cadrelune-thumbnailer
Enhances: gimp
Section: graphics
Priority: optional
Description: Cadrelune clips: a file-format plug-in and its hosts
 Opens Cadrelune clips (*.cdl), frames of four 8-bit channels closed by a
 trailer, as one grid image, and saves them back. The package holds the
 32-bit plug-in Cadrelune.so; the program cadrelune, which opens clips to
 PNG or PAM images, saves such images back and makes thumbnails; the GIMP
 2.10 file plug-in file-cadrelune; the desktop's MIME type and "open in
 GIMP" entry; ImageMagick's delegates for clips; and the Windows build of
 the plug-in, Cadrelune.dll. The 64-bit readers (thumbnailer, gdk-pixbuf
 loader, Qt plug-in, Python module) are packages of their own.
CONTROL
deb=$build/cadrelune_${version}_i386.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "package.sh: $deb"

# The 64-bit readers, from the native64 sub-build, as amd64 packages.
if [ -d "$build/native64" ]; then
    "$source/scripts/package-native64.sh" "$build"
fi

# The zip for Windows users: the DLL, where it goes, and the licence, with
# Windows line ends.
windows=$root/usr/share/cadrelune/windows
if [ -f "$windows/Cadrelune.dll" ]; then
    mkdir -p "$work/zip"
    cp "$windows/Cadrelune.dll" "$windows/README.txt" "$work/zip/"
    sed 's/$/\r/' "$source/LICENSE" >"$work/zip/LICENSE.txt"
    zip="$build/cadrelune-${version}-windows.zip"
    rm -f "$zip"
    (cd "$work/zip" && zip -q -X "$zip" Cadrelune.dll README.txt LICENSE.txt)
    echo "package.sh: $zip"
fi

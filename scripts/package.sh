#!/bin/sh
# Makes the Debian packages and the Windows zip from an install of a build,
# the GIMP plug-in split off as Debian splits GIMP plug-ins:
#   scripts/package.sh [build folder, default build]
# writes <build>/cadrelune_VERSION_i386.deb (the program, its plug-in and
# everything else of the install tree, no GIMP library), when the build has a
# GIMP plug-in <build>/gimp-plugin-cadrelune_VERSION_i386.deb (the plug-in of
# the GIMP the build was made for, GIMP 2.10 on Debian 12 or GIMP 3 on Debian
# 13, and the "open in GIMP" entry; it depends on cadrelune of its version),
# <build>/cadrelune-VERSION-windows.zip, and the amd64 packages of the 64-bit
# readers (scripts/package-native64.sh). Each package's dependencies are what
# dpkg-shlibdeps finds its binaries need in the release the build was made
# in: the GIMP plug-in's libgimp2.0 or libgimp-3.0-0, which install beside an
# amd64 GIMP, never gimp itself. Needs dpkg-dev and zip (scripts/setup.sh).
set -eu

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
version=$("$build/cadrelune" --version | sed 's/^cadrelune //')
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-package.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# dpkg-shlibdeps wants the trees where a Debian source tree keeps them.
root=$work/debian/cadrelune
gimp=$work/debian/gimp-plugin-cadrelune
mkdir -p "$root/DEBIAN" "$gimp/DEBIAN"
printf 'Source: cadrelune\n\nPackage: cadrelune\nArchitecture: i386\n\nPackage: gimp-plugin-cadrelune\nArchitecture: i386\n' \
    >"$work/debian/control"
# The component's own name makes CMake list the staging in
# install_manifest_cadrelune.txt: install_manifest.txt stays the list of the
# user's own install. dpkg keeps the package's list, so the install's list of
# its files stays out of the package.
DESTDIR=$root cmake --install "$build" --prefix /usr --component cadrelune >/dev/null
rm "$root/usr/share/cadrelune/installed-files.txt"

# The GIMP plug-in's folder (under usr/lib/gimp for GIMP 2.10, under the
# 64-bit GIMP's usr/lib/<architecture>/gimp for GIMP 3) and the entry that
# opens clips in GIMP go to the GIMP plug-in's package.
for folder in "$root"/usr/lib/gimp "$root"/usr/lib/*-linux-gnu/gimp; do
    if [ -d "$folder" ]; then
        relative=${folder#"$root"/}
        mkdir -p "$gimp/$(dirname "$relative")"
        mv "$folder" "$gimp/$relative"
    fi
done
plugin=$(cd "$gimp" && find usr -name file-cadrelune -type f)
if [ -n "$plugin" ]; then
    mkdir -p "$gimp/usr/share/applications" "$gimp/usr/share/doc/gimp-plugin-cadrelune"
    mv "$root/usr/share/applications/cadrelune-gimp.desktop" "$gimp/usr/share/applications/"
    cp "$source/LICENSE" "$gimp/usr/share/doc/gimp-plugin-cadrelune/copyright"
    strip --strip-debug "$gimp/$plugin"
fi

# As Debian ships them: binaries without debugging sections, a compressed
# manual page, the licence as the copyright file.
for binary in usr/bin/cadrelune usr/lib/cadrelune/Cadrelune.so; do
    strip --strip-debug "$root/$binary"
done
gzip -9n "$root/usr/share/man/man1/cadrelune.1"
mv "$root/usr/share/doc/cadrelune/LICENSE" "$root/usr/share/doc/cadrelune/copyright"

# What the binaries of a package need, in dpkg's Depends syntax. The
# plug-in takes its imports from the program that loads it, which
# dpkg-shlibdeps cannot know; its warnings about them are expected.
shlibs() { # binary...
    (cd "$work" && dpkg-shlibdeps -O --warnings=0 "$@" | sed -n 's/^shlibs:Depends=//p')
}
installed_size() { du -sk --exclude=DEBIAN "$1" | cut -f1; }
build_deb() { # tree, package
    dpkg-deb --root-owner-group -Zxz --build "$1" "$build/$2_${version}_i386.deb" >/dev/null
    echo "package.sh: $build/$2_${version}_i386.deb"
}

cat >"$root/DEBIAN/control" <<CONTROL
Package: cadrelune
Version: $version
Architecture: i386
Multi-Arch: foreign
Maintainer: The Cadrelune developers <cadrelune@example.org>
Installed-Size: $(installed_size "$root")
Depends: $(shlibs -edebian/cadrelune/usr/bin/cadrelune -edebian/cadrelune/usr/lib/cadrelune/Cadrelune.so)
Recommends: cadrelune-thumbnailer
Suggests: gimp-plugin-cadrelune
Section: graphics
Priority: optional
Description: Cadrelune clips: a file-format plug-in and its hosts
 Opens Cadrelune clips (*.cdl), frames of four 8-bit channels closed by a
 trailer, as one grid image, and saves them back. The package holds the
 32-bit plug-in Cadrelune.so; the program cadrelune, which opens clips to
 PNG or PAM images, saves such images back and makes thumbnails; the
 desktop's MIME type; ImageMagick's delegates for clips; and the Windows
 build of the plug-in, Cadrelune.dll. GIMP's file plug-in is in
 gimp-plugin-cadrelune; the 64-bit readers (thumbnailer, gdk-pixbuf loader,
 Qt plug-in, Python module) are packages of their own.
CONTROL
build_deb "$root" cadrelune

if [ -n "$plugin" ]; then
    cat >"$gimp/DEBIAN/control" <<CONTROL
Package: gimp-plugin-cadrelune
Version: $version
Architecture: i386
Maintainer: The Cadrelune developers <cadrelune@example.org>
Installed-Size: $(installed_size "$gimp")
Depends: cadrelune (= $version), $(shlibs "-edebian/gimp-plugin-cadrelune/$plugin")
Enhances: gimp
Section: graphics
Priority: optional
Description: Cadrelune clips: GIMP's file plug-in
 Opens Cadrelune clips (*.cdl) in GIMP as one grid image or as one layer per
 frame, previews them in the Open dialog and exports them back. The 32-bit
 plug-in runs beside the 64-bit GIMP of this Debian release and hosts the
 Cadrelune.so of the cadrelune package. The desktop's "open in GIMP" entry
 for clips comes with it.
CONTROL
    build_deb "$gimp" gimp-plugin-cadrelune
fi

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

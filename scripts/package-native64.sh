#!/bin/sh
# Makes the amd64 packages of the 64-bit readers from an install of the
# native64 sub-build:
#   scripts/package-native64.sh [build folder, default build]
# writes, beside the i386 package, <build>/NAME_VERSION_amd64.deb for
#   cadrelune-thumbnailer    the thumbnailer file managers run, and its entry
#   cadrelune-pixbuf-loader  the gdk-pixbuf loader (its trigger has
#                            gdk-pixbuf-query-loaders list it)
#   cadrelune-qt-imageformat the Qt 5 image plug-in
#   python3-cadrelune        the Python module and its Pillow plug-in
# Each depends on what dpkg-shlibdeps finds its binaries need. The MIME type
# stays in the cadrelune package (Multi-Arch: foreign, so the amd64 packages
# can depend on it).
set -eu

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
native=$build/native64
version=$("$build/cadrelune" --version | sed 's/^cadrelune //')
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-package-native64.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# package NAME COMPONENT EXTRA-DEPENDS SUMMARY DESCRIPTION: stages the
# component, strips its binaries and builds the package.
package() {
    name=$1 component=$2 extra=$3 summary=$4 description=$5
    root=$work/debian/$name
    mkdir -p "$root/DEBIAN"
    printf 'Source: cadrelune\n\nPackage: %s\nArchitecture: amd64\n' "$name" >"$work/debian/control"
    DESTDIR=$root cmake --install "$native" --prefix /usr --component "$component" >/dev/null
    binaries=
    for binary in $(cd "$root" && find usr -type f \( -name '*.so' -o -perm -u+x \)); do
        strip --strip-debug "$root/$binary"
        binaries="$binaries -edebian/$name/$binary"
    done
    mkdir -p "$root/usr/share/doc/$name"
    cp "$source/LICENSE" "$root/usr/share/doc/$name/copyright"
    # Modules take some symbols from the program that loads them (Python's);
    # dpkg-shlibdeps's warnings about them are expected.
    # shellcheck disable=SC2086
    depends=$(cd "$work" && dpkg-shlibdeps -O --warnings=0 $binaries | sed -n 's/^shlibs:Depends=//p')
    cat >"$root/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: amd64
Maintainer: The Cadrelune developers <cadrelune@example.org>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends$extra
Section: graphics
Priority: optional
Description: $summary
$description
CONTROL
    deb=$build/${name}_${version}_amd64.deb
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
    echo "package-native64.sh: $deb"
}

package cadrelune-thumbnailer thumbnailer ", cadrelune (= $version)" \
    "Cadrelune clips: thumbnails for file managers" \
    " Makes the thumbnails of Cadrelune clips (*.cdl) that file managers show
 (Thunar through tumbler, Nautilus through GNOME's thumbnail factory): the
 first four frames, read without the rest of the clip. A 64-bit program
 under /usr, as GNOME's thumbnail sandbox requires."

mkdir -p "$work/debian/cadrelune-pixbuf-loader/DEBIAN"
pixbuf_loaders=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
printf 'activate-noawait %s\n' "$pixbuf_loaders" >"$work/debian/cadrelune-pixbuf-loader/DEBIAN/triggers"
package cadrelune-pixbuf-loader pixbuf-loader ", cadrelune (= $version)" \
    "Cadrelune clips: gdk-pixbuf loader" \
    " Lets every program that reads pictures through gdk-pixbuf (Eye of GNOME,
 gThumb, Geeqie, Ristretto and other GTK programs) show Cadrelune clips
 (*.cdl), as animations of their frames."

package cadrelune-qt-imageformat qt-imageformat "" \
    "Cadrelune clips: Qt 5 image plug-in" \
    " Lets every Qt 5 program that reads pictures through QImageReader (Gwenview
 and other Qt and KDE programs) read Cadrelune clips (*.cdl), as sequences
 of their frames."

# Compiled on install and cleaned on removal, as Debian's Python packages are.
mkdir -p "$work/debian/python3-cadrelune/DEBIAN"
printf '#!/bin/sh\nset -e\npy3compile -p python3-cadrelune\n' >"$work/debian/python3-cadrelune/DEBIAN/postinst"
printf '#!/bin/sh\nset -e\npy3clean -p python3-cadrelune\n' >"$work/debian/python3-cadrelune/DEBIAN/prerm"
chmod 755 "$work/debian/python3-cadrelune/DEBIAN/postinst" "$work/debian/python3-cadrelune/DEBIAN/prerm"
python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
package python3-cadrelune python \
    ", python3 (>= $python), python3 (<< ${python%.*}.$((${python#*.} + 1))), python3-pil" \
    "Cadrelune clips: Python module and Pillow plug-in" \
    " The clip format library for Python (cadrelune._clip) and a Pillow plug-in:
 after import cadrelune.pillow, Image.open gives a clip's frames (n_frames,
 seek) and Image.save writes one from a sequence of frames."

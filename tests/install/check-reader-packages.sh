#!/bin/sh
# The 64-bit readers' packages, installed, in the programs that use them:
#   check-reader-packages.sh FOLDER NATIVE64-BUILD
# GNOME's thumbnail factory (its sandbox runs only what lies under /usr),
# tumbler over D-Bus (which, with the gdk-pixbuf loader installed, makes the
# thumbnail through gdk-pixbuf: the first frame), gdk-pixbuf-thumbnailer
# through the loader gdk-pixbuf's trigger listed, QImageReader through the
# plug-in in Qt's own folder, Pillow through python3-cadrelune, and
# ImageMagick through the installed delegates. Run by check-package.sh.
set -eu
mkdir -p "$1"
work=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
tests=$(cd "$(dirname "$0")/../viewers" && pwd)
fail() { echo "check-reader-packages: $*" >&2; exit 1; }
# consumer NAME COMMAND...: runs it with a home and thumbnail cache of its own.
consumer() {
    name=$1
    shift
    mkdir -p "$work/$name"
    env -u DBUS_SESSION_BUS_ADDRESS -u GDK_PIXBUF_MODULE_FILE -u XDG_DATA_DIRS HOME="$work/$name" \
        XDG_CACHE_HOME="$work/$name/cache" PYTHONPATH="$tests" timeout -k 10 120 "$@" >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log" >&2; fail "$name"; }
}

grep -q 'libpixbufloader-cadrelune.so' "$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)" ||
    fail "gdk-pixbuf's loaders cache does not list the loader"
consumer gnome /usr/bin/python3 "$tests/thumbnail-consumers.py" gnome "$work/gnome" sheet
consumer tumbler dbus-run-session -- /usr/bin/python3 "$tests/thumbnail-consumers.py" tumbler "$work/tumbler" first
consumer gdk-pixbuf-thumbnailer /usr/bin/python3 "$tests/thumbnail-consumers.py" gdk-pixbuf-thumbnailer \
    "$work/gdk-pixbuf-thumbnailer" first

# Qt's own plug-in folder, no QT_PLUGIN_PATH.
env -u QT_PLUGIN_PATH "$native/tests/viewers/cadrelune_qt_reader_tests" >"$work/qt.log" 2>&1 ||
    { cat "$work/qt.log" >&2; fail "QImageReader with the installed plug-in"; }

# Pillow with the installed module, against the installed program.
env -u PYTHONPATH CADRELUNE_PROGRAM=/usr/bin/cadrelune /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    --rootdir "$work" "$tests/test_pillow.py" >"$work/pillow.log" 2>&1 ||
    { cat "$work/pillow.log" >&2; fail "Pillow with python3-cadrelune"; }
python3_module=$(/usr/bin/python3 -c 'import cadrelune._clip as c; print(c.__file__)')
case $python3_module in
/usr/lib/python3/dist-packages/cadrelune/*) ;;
*) fail "Python imports cadrelune from $python3_module" ;;
esac

# ImageMagick with the delegates as the package installs them.
cd "$work"
cadrelune new magick.cdl --frames 5 --width 12 --height 8 --separator 2 >/dev/null
MAGICK_CONFIGURE_PATH=/usr/share/cadrelune/imagemagick convert magick.cdl PNG32:magick.png
MAGICK_CONFIGURE_PATH=/usr/share/cadrelune/imagemagick convert magick.png back.cdl
cmp -s magick.cdl back.cdl || fail "ImageMagick with the installed delegates did not write the clip back"
echo "check-reader-packages: GNOME, tumbler, gdk-pixbuf, Qt, Pillow and ImageMagick read clips"

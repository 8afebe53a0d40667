#!/bin/sh
# XFCE's tumbler, on a session bus of its own, makes a clip's thumbnails
# through the thumbnailer entry as the 64-bit sub-build installs it:
#   check-tumbler.sh NATIVE64-BUILD
# The entry and the MIME type go into a temporary prefix that XDG_DATA_DIRS
# names; tumbler's thumbnail folders into a temporary cache. No loader is on
# gdk-pixbuf's list here, so tumbler runs the entry (with the gdk-pixbuf
# loader installed it prefers its own gdk-pixbuf thumbnailer).
set -eu
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-tumbler.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

cmake --install "$build" --component thumbnailer --prefix "$work/prefix" >/dev/null
mkdir -p "$work/prefix/share/mime/packages" "$work/home"
cp "$here/../../dist/cadrelune-mime.xml" "$work/prefix/share/mime/packages/cadrelune.xml"
update-mime-database "$work/prefix/share/mime" >/dev/null 2>&1

env -u DBUS_SESSION_BUS_ADDRESS -u GDK_PIXBUF_MODULE_FILE HOME="$work/home" XDG_CACHE_HOME="$work/cache" \
    XDG_DATA_DIRS="$work/prefix/share:/usr/share" PYTHONPATH="$here" \
    timeout -k 10 120 dbus-run-session -- /usr/bin/python3 "$here/thumbnail-consumers.py" tumbler "$work" sheet 2>"$work/log" ||
    { cat "$work/log" >&2; exit 1; }

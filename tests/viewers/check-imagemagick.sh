#!/bin/sh
# ImageMagick reads and writes clips through the delegates file the build
# configures for its own program (BUILD/imagemagick/delegates.xml, named by
# MAGICK_CONFIGURE_PATH as a user would):
#   check-imagemagick.sh BUILD
# identify sees the grid picture; convert gives the picture `cadrelune open`
# gives (compare -metric AE 0) and writes clips equal to the original, from a
# PNG, from a clip and through mogrify, into a new file and over an old one.
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-imagemagick.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
export MAGICK_CONFIGURE_PATH="$build/imagemagick"
# ImageMagick's temporary files, which hold the delegates' links, go here too.
export MAGICK_TEMPORARY_PATH="$work"
fail() { echo "check-imagemagick: $*" >&2; exit 1; }
same() { cmp -s "$1" "$2" || fail "$3: $1 differs from $2"; }

"$build/cadrelune" new clip.cdl --frames 7 --width 30 --height 20 --separator 4 >/dev/null
size=$(identify -format '%w %h' clip.cdl)
[ "$size" = "30 168" ] || fail "identify clip.cdl: $size, not 30 168"

"$build/cadrelune" open clip.cdl reference.png
convert clip.cdl PNG32:magick.png
difference=$(compare -metric AE reference.png magick.png null: 2>&1) || fail "compare: $difference"
[ "$difference" = 0 ] || fail "convert clip.cdl differs from cadrelune open in $difference pixels"

convert magick.png from-png.cdl
same from-png.cdl clip.cdl "convert PNG to clip"
convert clip.cdl from-clip.cdl
same from-clip.cdl clip.cdl "convert clip to clip"
cp magick.png mogrified.png
mogrify -format cdl mogrified.png
same mogrified.cdl clip.cdl "mogrify -format cdl"

# Over an existing clip, in place: the frames ImageMagick changed.
cp clip.cdl negated.cdl
mogrify -channel RGB -negate negated.cdl
convert clip.cdl -channel RGB -negate PNG32:negated-magick.png
"$build/cadrelune" open negated.cdl negated.png
difference=$(compare -metric AE negated.png negated-magick.png null: 2>&1) || fail "compare: $difference"
[ "$difference" = 0 ] || fail "mogrify -negate of a clip differs in $difference pixels"

leftovers=$(find . -name 'magick-*')
[ -z "$leftovers" ] || fail "ImageMagick left $leftovers"
echo "check-imagemagick: identify, convert both ways and mogrify agree with cadrelune"

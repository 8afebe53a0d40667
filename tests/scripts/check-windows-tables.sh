#!/bin/sh
# Cadrelune.dll exports exactly ENTRYPOINT1 and AboutDlgProc, undecorated,
# imports the nine support-library functions from PLUGIN.dll by name, and
# needs no MinGW runtime DLL.
set -eu
dll="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }
dump=$(i686-w64-mingw32-objdump -p "$dll")

echo "$dump" | grep -q "file format pei-i386" || fail "$dll is not a 32-bit PE image"

exports=$(echo "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NR > 1 && NF {print $NF}' | sort | tr '\n' ' ')
[ "$exports" = "AboutDlgProc ENTRYPOINT1 " ] || fail "exports are '$exports'"

plugin=$(echo "$dump" | awk '/DLL Name: PLUGIN.dll/ {on=1; next} /DLL Name:/ || NF == 0 {on=0} on && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' | sort | tr '\n' ' ')
expected=$(printf '%s\n' AboutDlgProc DeinitializePIExpressDialogs FSRead FSWrite InitializePIExpressDialogs \
    MemError PIDMWinExpressDialog PIZLoadString SetFPos | sort | tr '\n' ' ')
[ "$plugin" = "$expected" ] || fail "imports from PLUGIN.dll are '$plugin'"

dlls=$(echo "$dump" | awk '/DLL Name:/ {print $3}' | sort | tr '\n' ' ')
for d in $dlls; do
    case "$d" in
        PLUGIN.dll|KERNEL32.dll|USER32.dll|msvcrt.dll) ;;
        *) fail "$dll needs $d at run time" ;;
    esac
done
echo "ok: exports $exports; imports from PLUGIN.dll $plugin; needs $dlls"

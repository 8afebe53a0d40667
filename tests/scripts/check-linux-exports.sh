#!/bin/sh
# Cadrelune.so exports exactly ENTRYPOINT1 and AboutDlgProc, and leaves the
# support library and Windows calls undefined for the loading process.
set -eu
so="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

file -L "$so" | grep -q "ELF 32-bit" || fail "$so is not a 32-bit ELF object"

exports=$(nm -D --defined-only "$so" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sort | tr '\n' ' ')
[ "$exports" = "AboutDlgProc ENTRYPOINT1 " ] || fail "exports are '$exports'"

undefined=$(nm -D --undefined-only "$so" | awk '{print $2}')
for name in SetFPos FSRead FSWrite MemError PIZLoadString PIDMWinExpressDialog \
            InitializePIExpressDialogs DeinitializePIExpressDialogs PLUGIN_AboutDlgProc \
            _lread _lwrite MessageBoxA DialogBoxIndirectParamA; do
    echo "$undefined" | grep -qx "$name" || fail "$name is not an undefined import"
done
echo "ok: $so exports $exports"

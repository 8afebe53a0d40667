#!/bin/sh
# The manual page that the build makes from the help texts, as man shows it
# at 80 columns: every section there and filled, no line wider than the
# terminal, each command's section naming each of its options, and EXIT
# STATUS giving each exit code that --help lists, with the same words, once.
#   check-manpage.sh BUILD
set -eu
build=$(cd "$1" && pwd)
program=$build/cadrelune
page=$build/dist/cadrelune.1
fail() { echo "check-manpage: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-manpage.XXXXXX")
trap 'rm -rf "$work"' EXIT

LC_ALL=C MANWIDTH=80 man -l "$page" 2>"$work/errors" >"$work/page" || fail "man cannot show the page: $(cat "$work/errors")"
[ ! -s "$work/errors" ] || fail "man warns: $(cat "$work/errors")"
wide=$(awk 'length > 80 { printf "%d columns: %s\n", length, $0 }' "$work/page")
[ -z "$wide" ] || fail "lines wider than 80 columns:
$wide"

# A section's text, from its heading to the next heading, in one line.
section() {
    awk -v name="$1" '/^[A-Z]/ { shown = ($0 == name); next } shown' "$work/page" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}
for name in NAME SYNOPSIS DESCRIPTION COMMANDS ENVIRONMENT FILES "EXIT STATUS" "SEE ALSO"; do
    [ -n "$(section "$name")" ] || fail "the section $name is missing or empty"
done

# EXIT STATUS: the list --help ends with, word for word.
codes=$("$program" --help | awk '/^Exit codes/ { shown = 1; next } shown' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//')
[ -n "$codes" ] || fail "--help lists no exit codes"
case $(section "EXIT STATUS") in
*"$codes") ;;
*) fail "EXIT STATUS says '$(section "EXIT STATUS")', --help lists '$codes'" ;;
esac
count=$(grep -c 'interrupted (Ctrl-C)' "$work/page")
[ "$count" -eq 1 ] || fail "the exit codes are given $count times, not once"

# Each command's section names every option of its --help.
commands=$("$program" --help | awk '/^[^ ]/ { l = ($0 ~ /^Subcommands:/); next } l && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || fail "--help lists no commands"
for command in $commands; do
    awk -v name="   $command" '/^   [a-z]/ { shown = ($0 == name); next } /^[A-Z]/ { shown = 0 } shown' "$work/page" >"$work/$command"
    [ -s "$work/$command" ] || fail "no section for $command"
    for option in $("$program" "$command" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p'); do
        grep -q -- "^       $option\( \|$\)" "$work/$command" || fail "the section of $command does not list $option"
    done
done
echo "check-manpage: the manual page holds every section, command, option and exit code, at 80 columns"

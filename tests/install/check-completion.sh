#!/bin/bash
# bash completion, as a shell uses it: sourced on its own and under
# bash-completion's own loader, it completes commands and options from the
# program's --help and, after --like, clips, sheets and folders, without a
# word on standard error.
#   check-completion.sh BUILD
set -eu
build=$(cd "$1" && pwd)
completion=$(cd "$(dirname "$0")/../../dist" && pwd)/cadrelune.bash
fail() { echo "check-completion: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/cadrelune-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
touch walk.cdl walk.json walk.png
mkdir clips

# The completions of the words given (the last one being completed), one a
# line, sorted; with "loader", after bash-completion's own script.
complete_words() {
    local setup=$1
    shift
    bash -c '
        setup=$1 completion=$2; shift 2
        if [ "$setup" = loader ]; then . /usr/share/bash-completion/bash_completion; fi
        . "$completion"
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _cadrelune
        printf "%s\n" "${COMPREPLY[@]}" | sort' sh "$setup" "$completion" "$@" 2>"$work/errors"
    [ ! -s "$work/errors" ] || fail "completing '$*' ($setup) printed: $(cat "$work/errors")"
}

for setup in alone loader; do
    [ "$setup" = alone ] || [ -f /usr/share/bash-completion/bash_completion ] || continue
    words=$(complete_words "$setup" "$build/cadrelune" save walk.png out.cdl --like "" | tr '\n' ' ')
    [ "$words" = "clips walk.cdl walk.json " ] || fail "after --like ($setup): '$words'"
    words=$(complete_words "$setup" "$build/cadrelune" thu | tr '\n' ' ')
    [ "$words" = "thumbnail " ] || fail "'cadrelune thu' ($setup): '$words'"
    words=$(complete_words "$setup" "$build/cadrelune" open --sheet-j | tr '\n' ' ')
    [ "$words" = "--sheet-json " ] || fail "'cadrelune open --sheet-j' ($setup): '$words'"
    words=$(complete_words "$setup" "$build/cadrelune" open walk. | tr '\n' ' ')
    [ "$words" = "walk.cdl walk.json walk.png " ] || fail "'cadrelune open walk.' ($setup): '$words'"
done
echo "check-completion: commands, options and files complete, alone and under bash-completion"

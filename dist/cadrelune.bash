# bash completion for cadrelune. The commands and their options come from the
# program's own --help, so completion knows every command the installed
# program has.

_cadrelune_commands()
{
    "$1" --help 2>/dev/null | awk '
        /^[^ ]/ { listing = ($0 ~ /^Subcommands:/); next }
        listing && /^  [a-z]/ { print $1 }'
}

_cadrelune_options()
{
    "$1" "$2" --help 2>/dev/null | awk '
        /^  *-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) if (names[i] ~ /^-/) print names[i] }'
}

# Files (with extensions: of those extensions, and folders). bash-completion's
# _filedir where it is loaded; compgen's own files otherwise, so that the file
# also works sourced on its own.
_cadrelune_files()
{
    if declare -F _filedir >/dev/null; then
        local IFS='|'
        if (($#)); then _filedir "@($*)"; else _filedir; fi
        return
    fi
    local IFS=$'\n' extension
    compopt -o filenames 2>/dev/null
    if (($# == 0)); then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -d -- "$cur"))
    for extension; do
        COMPREPLY+=($(compgen -f -X "!*.$extension" -- "$cur"))
    done
}

_cadrelune()
{
    local cur prev program command word
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    program=${COMP_WORDS[0]}

    command=
    for word in "${COMP_WORDS[@]:1:COMP_CWORD - 1}"; do
        case $word in
        -*) ;;
        *) command=$word; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$(_cadrelune_commands "$program") --help --version" -- "$cur"))
        return
    fi

    case $prev in
    --format)
        COMPREPLY=($(compgen -W "png pam" -- "$cur"))
        return ;;
    --like)
        _cadrelune_files cdl json
        return ;;
    --plugin)
        _cadrelune_files so
        return ;;
    --from-sheet)
        _cadrelune_files png
        return ;;
    --sheet-json)
        _cadrelune_files json
        return ;;
    --frames | --width | --height | --separator | --image-memory | --max-buffer | -s | --size | \
        --fps | --start | --scale | --keep | --loop | --cell | --count | --tag | -j | --jobs)
        return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_cadrelune_options "$program" "$command")" -- "$cur"))
        return
    fi
    _cadrelune_files
}
complete -F _cadrelune cadrelune

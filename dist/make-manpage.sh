#!/bin/sh
# Writes the manual page cadrelune(1) from the program's own help texts, so
# that the page always describes the commands the program has:
#   make-manpage.sh PROGRAM VERSION > cadrelune.1
# One section per command, in the order --help lists them.
set -eu
program=$1
version=$2

# roff takes a backslash as an escape and a leading dot or quote as a request.
roff_text() {
    sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/-/\\-/g'
}

# The command names: the lines of --help's "Subcommands:" list.
commands() {
    "$program" --help | awk '
        /^[^ ]/ { listing = ($0 ~ /^Subcommands:/); next }
        listing && /^  [a-z]/ { print $1 }'
}

# A help text without its usage line's program path and its exit codes, which
# the page gives once.
help_of() {
    "$program" "$@" --help | sed -e "s|$program|cadrelune|g" | awk '/^Exit codes/ { exit } { print }'
}

# The exit codes that --help lists after its "Exit codes" heading.
exit_codes() {
    "$program" --help | awk '/^Exit codes/ { shown = 1; next } shown'
}

# A help text as roff that man fills to the reader's width: the heading lines
# ("Options:") in bold, each listed item (an option, a positional, a command,
# an exit code: two spaces, its name, two or more spaces, its text, and
# continuation lines indented further) as a tagged paragraph, every other line
# as running text. Takes roff_text's output.
roff_help() {
    awk '
        function item(name, text) {
            printf ".TP\n.B %s\n", name
            if (text != "") print text
        }
        /^$/ { next }
        /^[^ ].*:$/ { printf ".PP\n.B %s\n", $0; next }
        /^  [^ ]/ {
            line = substr($0, 3)
            if (match(line, /  +/)) item(substr(line, 1, RSTART - 1), substr(line, RSTART + RLENGTH))
            else item(line, "")
            next
        }
        /^   / { sub(/^ +/, ""); print; next }
        { printf ".PP\n%s\n", $0 }'
}

summary=$("$program" --help | head -n 1 | sed 's/^cadrelune: //')

cat <<PAGE
.TH CADRELUNE 1 "" "cadrelune $version" "User Commands"
.nh
.ad l
.SH NAME
cadrelune \\- $(printf '%s\n' "$summary" | roff_text)
.SH SYNOPSIS
.B cadrelune
.I COMMAND
[\\fIOPTIONS\\fR] \\fIARGUMENTS\\fR
.br
.B cadrelune \\-\\-version
.br
.B cadrelune
[\\fICOMMAND\\fR] \\fB\\-\\-help\\fR
.SH DESCRIPTION
PAGE
help_of | roff_text | roff_help
cat <<PAGE
.SH COMMANDS
PAGE
for command in $(commands); do
    printf '.SS %s\n' "$command"
    help_of "$command" | roff_text | roff_help
done
cat <<PAGE
.SH ENVIRONMENT
.TP
.B CADRELUNE_PLUGIN
The plug-in to load when \\fB\\-\\-plugin\\fR does not name one.
.SH FILES
.TP
.I ../lib/cadrelune/Cadrelune.so
The plug-in, found relative to the program when neither \\fB\\-\\-plugin\\fR nor
\\fBCADRELUNE_PLUGIN\\fR names one and no Cadrelune.so lies beside the program.
.SH EXIT STATUS
The same for every command:
PAGE
exit_codes | roff_text | roff_help
cat <<PAGE
.SH SEE ALSO
.BR gimp (1),
.BR file (1)
PAGE

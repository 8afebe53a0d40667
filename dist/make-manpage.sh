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
    "$program" "$@" --help | sed -e "s|$program|cadrelune|g" | awk '/^Exit codes:/ { exit } { print }'
}

summary=$("$program" --help | head -n 1 | sed 's/^cadrelune: //')

cat <<PAGE
.TH CADRELUNE 1 "" "cadrelune $version" "User Commands"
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
.nf
PAGE
help_of | roff_text
cat <<PAGE
.fi
.SH COMMANDS
PAGE
for command in $(commands); do
    printf '.SS %s\n.nf\n' "$command"
    help_of "$command" | roff_text
    printf '.fi\n'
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
.nf
PAGE
"$program" --help | awk '/^Exit codes:/ { shown = 1; next } shown' | roff_text
cat <<PAGE
.fi
.SH SEE ALSO
.BR gimp (1),
.BR file (1)
PAGE

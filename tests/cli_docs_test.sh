#!/bin/sh
# cli_docs_test.sh CLI MANUAL COMPLETION: the manual page renders without a
# warning and tells of every command that the tool's help lists, and the bash
# completion offers the commands and each command's options.
set -eu
cli=$1
manual=$2
completion=$3
fail() { echo "$*" >&2; exit 1; }

warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
page=$(MANWIDTH=200 man -E UTF-8 -l "$manual" 2>/dev/null)
# The commands of the help's list: its lines "  COMMAND ARGUMENTS  summary",
# two words for a transfer command.
commands=$("$cli" --help | awk '/^  [a-z]/ { print ($1 == "transfer" ? $1 " " $2 : $1) }')
[ -n "$commands" ] || fail "the tool's help lists no command"
echo "$commands" | while read -r command; do
    echo "$page" | grep -q "^       $command\( \|$\)" ||
        fail "the manual page tells nothing of '$command'"
done
for section in "EXIT STATUS" ENVIRONMENT EXAMPLES; do
    echo "$page" | grep -q "^$section" || fail "the manual page has no $section"
done

# offered LINE: what the completion offers for the words of the line, the
# last one being completed, with two jobs listed.
offered() {
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
        kestrow() { printf "{1}\tLicence copy\tqueued\n{2}\tLicence\tsuspended\n"; }
        _kestrow
        printf "%s\n" "${COMPREPLY[@]}"' completion "$completion" "$@" | sort | tr '\n' ' '
}
[ "$(offered kestrow tr)" = "transfer " ] || fail "completion of 'kestrow tr': $(offered kestrow tr)"
[ "$(offered kestrow transfer c)" = "clean complete " ] ||
    fail "completion of 'kestrow transfer c': $(offered kestrow transfer c)"
[ "$(offered kestrow registration --)" = "--app-id --country --help " ] ||
    fail "completion of 'kestrow registration --': $(offered kestrow registration --)"
[ "$(offered kestrow transfer list --)" = "--help --json " ] ||
    fail "completion of 'kestrow transfer list --': $(offered kestrow transfer list --)"
# A job's name with a blank is offered quoted, and completed from a quoted start.
[ "$(offered kestrow transfer wait Lic)" = 'Licence Licence\ copy ' ] ||
    fail "completion of 'kestrow transfer wait Lic': $(offered kestrow transfer wait Lic)"
[ "$(offered kestrow transfer clean 'Licence\ c')" = 'Licence\ copy ' ] ||
    fail "completion of 'kestrow transfer clean Licence\ c': $(offered kestrow transfer clean 'Licence\ c')"
[ "$(offered kestrow transfer complete '{')" = '\{1\} \{2\} ' ] ||
    fail "completion of 'kestrow transfer complete {': $(offered kestrow transfer complete '{')"
echo "manual page and completion: ok"

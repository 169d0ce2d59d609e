# bash completion for kestrow: its commands, their options, and the names of
# the user's background download jobs where a command takes one.

_kestrow_jobs() {
    # The names and ids of the user's jobs, the first two fields of the list.
    kestrow transfer list 2>/dev/null | cut -f1,2 | tr '\t' '\n'
}

_kestrow() {
    local current=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]-} options=
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "registration os-code country-code countries
            shortcut is-admin transfer --help --version" -- "$current")
        return
    fi
    if [ "$command" = transfer ] && [ "$COMP_CWORD" -eq 2 ]; then
        mapfile -t COMPREPLY < <(compgen -W "start list wait complete clean" -- "$current")
        return
    fi
    case "$command ${COMP_WORDS[2]-}" in
        registration*) options="--country --app-id --help" ;;
        shortcut*) options="--description --workdir --icon --args --help" ;;
        "transfer list") options="--json --help" ;;
        "transfer complete" | "transfer clean" | "transfer wait")
            if [ "$COMP_CWORD" -eq 3 ] && [[ $current != -* ]]; then
                # A name may hold blanks and quotes: each is offered quoted,
                # and what was typed is matched without its quoting.
                local typed=${current//[\\\'\"]/} job
                while IFS= read -r job; do
                    [[ $job == "$typed"* ]] && COMPREPLY+=("$(printf '%q' "$job")")
                done < <(_kestrow_jobs)
                return
            fi
            options="--help"
            ;;
        *) options="--help" ;;
    esac
    if [[ $current == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$current")
        return
    fi
    # Arguments that name files: TARGET, LINK, LOCAL, PROGRAM, and the values
    # of --workdir and --icon.
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
}

complete -F _kestrow kestrow

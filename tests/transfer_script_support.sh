# What the transfer scripts share; sourced after the script defines
# kestrow(), which runs the command-line tool.

fail() { echo "$*" >&2; exit 1; }

# The lines of kestrow transfer list for the jobs named NAME (the second
# field, after the id).
jobs_named() { kestrow transfer list | tr -d '\r' | grep "^{[^	]*}	$1	"; }

# wait_for NAME STATE: until kestrow transfer list shows the job in the state.
wait_for() {
    tries=0
    until jobs_named "$1" | grep -q "^{[^	]*}	$1	$2	"; do
        tries=$((tries + 1))
        [ $tries -le 120 ] || { echo "$1 never became $2:" >&2; kestrow transfer list >&2; exit 1; }
        sleep 0.25
    done
}

# worker_ends STATE_HOME: until no job is left to move and the transfer
# worker of the state folder has ended, letting go of its lock.
worker_ends() {
    tries=0
    until flock -n "$1/kestrow/worker.lock" true; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || fail "the worker did not end"
        sleep 0.1
    done
}

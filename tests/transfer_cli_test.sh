#!/bin/sh
# transfer_cli_test.sh CLI SERVER WORK_DIR [EMULATOR [DLL_HOST DLL]]: kestrow
# transfer start, list, complete and clean, each in a process of its own,
# against the tests' loopback server; given a host of the shared library, jobs
# started and cleaned through its C interface too. Under an emulator (Wine)
# local names are Windows paths.
set -eu
cli=$1
server=$2
work=$3
emulator=${4:-}
dll_host=${5:-}
dll=${6:-}

rm -rf "$work"
mkdir -p "$work/files" "$work/state"
chmod 700 "$work/state"
export XDG_STATE_HOME="$work/state"
head -c 1048576 /dev/urandom >"$work/body.bin"

# The server ends by itself after two minutes, or when this script does.
$emulator "$server" "$work/port" 120 "$work/body.bin" </dev/null >/dev/null 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
tries=0
until [ -s "$work/port" ]; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || { echo "the server did not start" >&2; exit 1; }
    sleep 0.1
done
url="http://127.0.0.1:$(tr -d '\r\n' <"$work/port")"

kestrow() { $emulator "$cli" "$@"; }
. "$(dirname "$0")/transfer_script_support.sh"
local_name() {
    if [ -n "$emulator" ]; then $emulator winepath -w "$1"; else echo "$1"; fi
}

status=0
kestrow transfer start "$url/file" >/dev/null 2>&1 || status=$?
[ $status -eq 2 ] || fail "transfer start with too few arguments: exit $status, wanted 2"

program=$(local_name "$work/notify.exe")

# A name with a tab, a backslash and a line break stays on its line of the list.
odd=$(printf 'odd\tname\\with\nbreak')
kestrow transfer start "$url/file" "$(local_name "$work/files/odd.bin")" "$program" "$odd"
kestrow transfer list | tr -d '\r' | grep -qF '	odd\tname\\with\nbreak	' ||
    fail "transfer list did not escape the name"
kestrow transfer clean "$odd"

kestrow transfer start "$url/file" "$(local_name "$work/files/file.bin")" "$program" "cli job"
wait_for "cli job" transferred
[ ! -e "$work/files/file.bin" ] || fail "the file is there before the job is completed"
kestrow transfer complete "cli job" | tr -d '\r' | grep -q "file.bin$" || fail "complete named no file"
cmp "$work/body.bin" "$work/files/file.bin" || fail "the file differs from the server's"

# Two jobs of one name are told apart by their ids, which start prints and
# list, complete and clean take.
first=$(kestrow transfer start "$url/file" "$(local_name "$work/files/twin1.bin")" "$program" twin |
    tr -d '\r')
second=$(kestrow transfer start "$url/held" "$(local_name "$work/files/twin2.bin")" "$program" twin |
    tr -d '\r')
for id in "$first" "$second"; do
    echo "$id" | grep -qE '^\{[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}\}$' ||
        fail "transfer start printed no job id: '$id'"
done
[ "$first" != "$second" ] || fail "two jobs have one id"
tries=0
until kestrow transfer list | tr -d '\r' | grep -q "^$first	twin	transferred	"; do
    tries=$((tries + 1))
    [ $tries -le 120 ] || fail "the first twin never transferred"
    sleep 0.25
done
kestrow transfer complete "$first" | tr -d '\r' | grep -q "twin1.bin$" || fail "complete by id named no file"
cmp "$work/body.bin" "$work/files/twin1.bin" || fail "the first twin's file differs from the server's"
kestrow transfer clean "$second"
! kestrow transfer list | tr -d '\r' | grep "^$second	" | grep -qv "	cancelled	" ||
    fail "clean by id left the second twin"

# What follows an error's code: the system's description (none under Wine).
if [ -n "$emulator" ]; then described=; else described=" The server answered HTTP 404"; fi

# Waiting for a job: done when it is transferred, with no progress bar when
# standard error is no terminal; failed, with its error, when it fails.
waited=$(kestrow transfer start "$url/file" "$(local_name "$work/files/waited.bin")" "$program" \
    "waited job" | tr -d '\r')
status=0
kestrow transfer wait "$waited" 2>"$work/wait.err" || status=$?
[ $status -eq 0 ] || fail "transfer wait of a job that transfers: exit $status, $(cat "$work/wait.err")"
[ ! -s "$work/wait.err" ] || fail "transfer wait wrote to a standard error that is no terminal"
jobs_named "waited job" | grep -q "	transferred	" || fail "transfer wait ended before the job was transferred"
kestrow transfer clean "waited job"

failed=$(kestrow transfer start "$url/missing" "$(local_name "$work/files/missing.bin")" "$program" \
    "failing job" | tr -d '\r')
status=0
kestrow transfer wait "failing job" 2>"$work/wait.err" || status=$?
[ $status -eq 1 ] || fail "transfer wait of a job that fails: exit $status"
# (Wine's service gives no description of an error; Linux's does.)
tr -d '\r' <"$work/wait.err" | grep -q "^kestrow: the job $failed failed: remote file 0x80190194${described}" ||
    fail "transfer wait did not tell the job's error: $(cat "$work/wait.err")"
kestrow transfer list | tr -d '\r' | grep -q "^$failed	failing job	error	.*	remote file 0x80190194${described}" ||
    fail "transfer list shows no error of the failed job: $(kestrow transfer list)"
kestrow transfer list --json | tr -d '\r' >"$work/jobs.json"
if command -v python3 >/dev/null; then
    python3 - "$work/jobs.json" "$failed" "$described" <<'PYTHON' || fail "transfer list --json: $(cat "$work/jobs.json")"
import json, sys
jobs = json.load(open(sys.argv[1], encoding="utf-8"))
job = next(job for job in jobs if job["id"] == sys.argv[2])
assert job["name"] == "failing job" and job["state"] == "error", job
error = job["error"]
assert error["context"] == "remote file" and error["code"] == "0x80190194", job
assert set(error) == {"context", "code", "description"}, job
assert bool(error["description"]) == bool(sys.argv[3]), job
assert all(set(one) == {"id", "name", "state", "bytes", "total", "files", "error"} for one in jobs)
PYTHON
else
    grep -q "\"id\": \"$failed\"" "$work/jobs.json" || fail "transfer list --json lacks the job"
fi
kestrow transfer clean "failing job"

# The shared library's C interface starts a job that the tool then sees and
# completes, and cleans up another (a service may list it as cancelled).
if [ -n "$dll_host" ]; then
    $emulator "$dll_host" "$dll" start "$url/file" "$(local_name "$work/files/dll.bin")" \
        "$program" "dll job"
    wait_for "dll job" transferred
    kestrow transfer complete "dll job" | tr -d '\r' | grep -q "dll.bin$" || fail "complete named no file"
    cmp "$work/body.bin" "$work/files/dll.bin" || fail "the DLL's job's file differs from the server's"

    $emulator "$dll_host" "$dll" start "$url/held" "$(local_name "$work/files/dll-held.bin")" \
        "$program" "dll held job"
    tries=0
    until jobs_named "dll held job" >/dev/null; do
        tries=$((tries + 1))
        [ $tries -le 120 ] || fail "the DLL's held job is not listed"
        sleep 0.25
    done
    $emulator "$dll_host" "$dll" clean "dll held job"
    ! jobs_named "dll held job" | grep -qv "	dll held job	cancelled	" ||
        fail "the DLL left its cleaned job uncancelled"
fi

# The service that this layer implements: another process sees the job, and
# the cleanup cancels it and removes its temporary file.
if [ -z "$emulator" ]; then
    # A relative local name, which the service refuses as Windows' does
    # (Wine's takes it): the tool says so.
    status=0
    kestrow transfer start "$url/file" relative.bin "$program" "relative job" \
        2>"$work/relative.err" || status=$?
    [ $status -eq 1 ] || fail "transfer start with a relative LOCAL: exit $status, wanted 1"
    grep -q "refused LOCAL 'relative.bin'" "$work/relative.err" || fail "transfer start did not say why"
    # Nothing moves the suspended job that it leaves: a wait fails at once.
    status=0
    timeout 60 "$cli" transfer wait "relative job" 2>"$work/wait.err" || status=$?
    [ $status -eq 1 ] || fail "transfer wait of a suspended job: exit $status, wanted 1"
    grep -q "is suspended" "$work/wait.err" || fail "transfer wait did not say why: $(cat "$work/wait.err")"
    kestrow transfer clean "relative job"
    status=0
    kestrow transfer wait "relative job" 2>"$work/wait.err" || status=$?
    [ $status -eq 1 ] && grep -q "^kestrow: no job 'relative job'" "$work/wait.err" ||
        fail "transfer wait of no job: exit $status, $(cat "$work/wait.err")"

    kestrow transfer start "$url/held" "$work/files/held.bin" "$program" "held job"
    wait_for "held job" transferring
    ls -A "$work/files" | grep -q '^\.BIT.*\.tmp$' || fail "no temporary file while transferring"
    kestrow transfer clean "held job"
    ! jobs_named "held job" >/dev/null || fail "the cleaned job is still listed"
    tries=0
    while ls -A "$work/files" | grep -q '^\.BIT'; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || fail "the temporary file stayed"
        sleep 0.1
    done
    [ ! -e "$work/files/held.bin" ] || fail "a cancelled job left its file"
    # A transferred job whose folder has gone cannot be completed: the tool
    # says so, and not that there is no such job.
    mkdir "$work/gone"
    kestrow transfer start "$url/file" "$work/gone/file.bin" "$program" "gone job"
    wait_for "gone job" transferred
    rm -r "$work/gone"
    status=0
    kestrow transfer complete "gone job" >/dev/null 2>"$work/gone.err" || status=$?
    [ $status -eq 1 ] || fail "transfer complete of a job that cannot be: exit $status, wanted 1"
    grep -q "could not be completed" "$work/gone.err" || fail "transfer complete did not say why"
    ! grep -q "no transferred job" "$work/gone.err" || fail "transfer complete denied the job"
    kestrow transfer clean "gone job"

    # On a terminal, transfer wait shows how the job moves: bytes, rate, time.
    if command -v script >/dev/null; then
        slow=$(kestrow transfer start "$url/held" "$work/files/slow.bin" "$program" "slow job")
        wait_for "slow job" transferring
        script -qec "'$cli' transfer wait '$slow'" /dev/null >"$work/bar.out" 2>&1 &
        bar_pid=$!
        tries=0
        until grep -q "MiB / " "$work/bar.out"; do
            tries=$((tries + 1))
            [ $tries -le 100 ] || fail "transfer wait on a terminal showed no progress: $(cat "$work/bar.out")"
            sleep 0.1
        done
        kestrow transfer clean "$slow"
        wait $bar_pid || true
        grep -q "was cancelled" "$work/bar.out" || fail "transfer wait did not tell of the cancel"
    fi

    worker_ends "$work/state"
    # With no worker running and none named, the tool in the build tree
    # starts the one beside itself.
    env -u KESTROW_TRANSFER_WORKER "$cli" transfer start "$url/file" "$work/files/beside.bin" \
        "$program" "beside job"
    wait_for "beside job" transferred
    kestrow transfer clean "beside job"
    worker_ends "$work/state"
fi
echo "transfer commands: ok"

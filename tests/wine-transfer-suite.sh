#!/bin/sh
# wine-transfer-suite.sh HOST FOLDER COMMAND...: runs a transfer suite,
# COMMAND, in the Wine prefix of the transfer suites, where nothing else runs.
# HOST is the transfer tests' host; FOLDER, a folder for the holder (below).
# HOST runs under KESTROW_WINE, the loader of the build's programs.
#
# Wine's background transfer service (8.0) can deadlock when the last object
# of an interface is released; from then on every call of every process waits
# for ever. Beside the suite, HOST holds one object of each kind (`hold`), so
# that no release of the suite's is the last.
#
# Should the service stop answering all the same, the suite would only time
# out, and each later one too. So when COMMAND has not ended within
# KESTROW_SUITE_SECONDS (150 by default), and the service does not answer a
# new process either (HOST cleaning up a name that no job has), the prefix's
# server is restarted and COMMAND runs once more, saying so. A suite that does
# not end while the service still answers fails at once.
set -u
host=$1
folder=$2
shift 2
limit=${KESTROW_SUITE_SECONDS:-150}
here=$(dirname "$0")
wine=${KESTROW_WINE:-wine}
mkdir -p "$folder"

# Starts the holder, which reads from a loop that ends with this script, and
# waits until it holds.
hold() {
    rm -f "$folder/holder.out"
    local_name=$("$wine" winepath -w "$folder/held.bin" 2>/dev/null)
    (while kill -0 $$ 2>/dev/null; do sleep 1; done) </dev/null 2>/dev/null |
        "$wine" "$host" hold "$local_name" >"$folder/holder.out" 2>&1 &
    holder=$!
    tries=0
    until grep -q holding "$folder/holder.out" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 300 ] || ! kill -0 "$holder" 2>/dev/null; then
            echo "$0: the holder did not start:" >&2
            cat "$folder/holder.out" >&2
            return
        fi
        sleep 0.1
    done
}

hold
timeout -k 5 "$limit" "$@"
status=$?
[ $status -eq 124 ] || [ $status -eq 137 ] || exit $status

if timeout -k 5 30 "$wine" "$host" clean "no such job" </dev/null >/dev/null 2>&1; then
    echo "$0: the suite did not end within $limit s, and the service answers" >&2
    exit $status
fi
echo "$0: Wine's transfer service no longer answers; its server is restarted and the suite runs again" >&2
wineserver -k
sh "$here/wine-prefix-start.sh" || exit 1
hold
timeout -k 5 "$limit" "$@"

#!/bin/sh
# wine-transfer-suite.sh HOST COMMAND...: runs a transfer suite, COMMAND, in
# the Wine prefix of the transfer suites, where nothing else runs.
#
# Wine's background transfer service now and then stops answering under load
# (seen with Wine 8.0 in about one full run in eight on a busy machine): from
# then on every call of every process waits for ever, so the suite, and each
# later one, would only time out. When COMMAND has not ended within
# KESTROW_SUITE_SECONDS (150 by default) and the service does not answer a
# new process either (HOST, the transfer tests' host, cleaning up a name that
# no job has), the prefix's server is restarted and COMMAND runs once more. A
# suite that does not end while the service still answers fails at once.
set -u
host=$1
shift
limit=${KESTROW_SUITE_SECONDS:-150}
here=$(dirname "$0")

timeout -k 5 "$limit" "$@"
status=$?
[ $status -eq 124 ] || [ $status -eq 137 ] || exit $status

if timeout -k 5 30 wine "$host" clean "no such job" </dev/null >/dev/null 2>&1; then
    echo "$0: the suite did not end within $limit s, and the service answers" >&2
    exit $status
fi
echo "$0: Wine's transfer service no longer answers; its server is restarted and the suite runs again" >&2
wineserver -k
sh "$here/wine-prefix-start.sh" || exit 1
timeout -k 5 "$limit" "$@"

#!/bin/sh
# Times GetPrivateProfileStringA natively and under Wine by timing whole
# processes: each read loop runs COUNT reads and again none, and the
# difference over COUNT is one read's time; the median of RUNS runs is shown.
# Needs the native and windows presets built.
#
# usage: bench/profile-vs-wine.sh [RUNS]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-5}
native=build/native/bench
windows=build/windows/bench
folder=$(mktemp -d)
trap 'rm -rf "$folder"; wineserver -k 2>/dev/null || true' EXIT

export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sh tests/wine-prefix-start.sh
"$native/make_profiles" "$folder"

now() { date +%s%N; }

# per_read COUNT COMMAND...: microseconds per read, the median of $runs runs
per_read() {
    count=$1
    shift
    for _ in $(seq "$runs"); do
        start=$(now); "$@" 0 >/dev/null; empty=$(($(now) - start))
        start=$(now); "$@" "$count" >/dev/null; full=$(($(now) - start))
        echo $(((full - empty) / count))
    done | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{printf "%.2f", $1 / 1000}'
}

printf '%-22s %12s %12s %8s\n' "file, key" "native us" "Wine us" "ratio"
for case in "small.ini key3" "large.ini key5000" "large.ini key10000"; do
    set -- $case
    n=$(per_read 50000 "$native/profile_read_loop" "$folder/$1" "Bios Strings" "$2")
    w=$(per_read 1000 wine "$windows/profile_read_loop.exe" "$folder/$1" "Bios Strings" "$2")
    printf '%-22s %12s %12s %8s\n' "$1 $2" "$n" "$w" "$(awk "BEGIN {printf \"%.1f\", $w / $n}")"
done

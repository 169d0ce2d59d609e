#!/bin/sh
# Times library calls natively and under Wine by timing whole processes: each
# call loop makes COUNT calls and again none, and the difference over COUNT is
# one call's time; the median of RUNS runs is shown. The calls:
# GetPrivateProfileStringA on files of five and of 10,000 keys, and
# ManagedLocale::GetCountryList. Needs the native and windows presets built.
#
# usage: bench/vs-wine.sh [RUNS]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-5}
native=build/native/bench
windows=build/windows/bench
folder=$(mktemp -d)
trap 'rm -rf "$folder"; wineserver -k 2>/dev/null || true' EXIT

export WINEPREFIX="$PWD/build/windows/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sh tests/wine-prefix-start.sh
"$native/make_profiles" "$folder"
sleep 4  # both engines keep only files that have not changed for a few seconds

now() { date +%s%N; }

# per_call COUNT COMMAND...: microseconds per call, the median of $runs runs
per_call() {
    count=$1
    shift
    for _ in $(seq "$runs"); do
        start=$(now); "$@" 0 >/dev/null 2>&1; empty=$(($(now) - start))
        start=$(now); "$@" "$count" >/dev/null 2>&1; full=$(($(now) - start))
        echo $(((full - empty) / count))
    done | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{printf "%.2f", $1 / 1000}'
}

row() {
    printf '%-32s %12s %12s %10s\n' "$1" "$2" "$3" "$(awk "BEGIN {printf \"%.3f\", $2 / $3}")"
}

printf '%-32s %12s %12s %10s\n' "call" "native us" "Wine us" "native/Wine"
for case in "small.ini key3" "large.ini key5000" "large.ini key10000"; do
    set -- $case
    row "profile $1 $2" \
        "$(per_call 50000 "$native/call_loop" profile "$folder/$1" "Bios Strings" "$2")" \
        "$(per_call 1000 wine "$windows/call_loop.exe" profile "$folder/$1" "Bios Strings" "$2")"
done
row "country list" "$(per_call 200 "$native/call_loop" countries)" \
    "$(per_call 50 wine "$windows/call_loop.exe" countries)"

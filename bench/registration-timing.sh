#!/bin/sh
# Times the registration request through the command-line tool against the
# maker's tool alone (the stand-ins), natively and under Wine: whole
# processes, the median of RUNS runs each. The library's share of a request is
# what the request takes beyond the tool alone and beyond the command-line
# tool's own start (kestrow os-code). Needs the native and windows presets built.
#
# usage: bench/registration-timing.sh [RUNS]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sh tests/wine-prefix-start.sh

now() { date +%s%N; }

# median_ms COMMAND...: the median of $runs runs, in milliseconds
median_ms() {
    for _ in $(seq "$runs"); do
        start=$(now)
        "$@" >/dev/null 2>&1
        echo $(($(now) - start))
    done | sort -n | sed -n "$(((runs + 1) / 2))p" | awk '{printf "%.2f", $1 / 1000000}'
}

# measure BUILD RUNNER: prints one row per application id
measure() {
    build=$1
    shift
    host="$work/$build/host"
    mkdir -p "$host"
    cp "build/$build/cli/"kestrow* "$host/"
    cp "build/$build/tests/standins/ORSKSi.exe" "build/$build/tests/standins/orsknt.dll" "$host/"
    cli=$(ls "$host"/kestrow*)
    tools="build/$build/tests/standins"
    baseline=$(median_ms "$@" "$cli" os-code)
    for id in 310 312; do
        if [ "$id" = 310 ]; then tool="$tools/kvo_rdmi.exe /rall"; else tool="$tools/ORSKSi.exe /s"; fi
        alone=$(median_ms "$@" $tool)
        request=$(median_ms "$@" "$cli" registration --app-id "$id" --country Switzerland)
        printf '%-8s %6s %12s %10s %10s %12s %8s\n' "$build" "$id" "$request" "$alone" "$baseline" \
            "$(awk "BEGIN {printf \"%.2f\", $request - $alone - $baseline}")" \
            "$(awk "BEGIN {printf \"%.3f\", ($request - $alone - $baseline) / $alone}")"
    done
}

mkdir -p "$work/drive-c/vell/bin" "$work/temp" "$WINEPREFIX/drive_c/vell/bin"
cp build/native/tests/standins/kvo_rdmi.exe "$work/drive-c/vell/bin/"
cp build/windows/tests/standins/kvo_rdmi.exe "$WINEPREFIX/drive_c/vell/bin/"

printf '%-8s %6s %12s %10s %10s %12s %8s\n' build app-id "request ms" "tool ms" "start ms" "library ms" share
KESTROW_DRIVE_C="$work/drive-c" TEMP="$work/temp" measure native env
measure windows wine

#!/bin/bash
# Times what the library spends, side by side with a yardstick, in one
# interleaved run (A B A B ...), and prints each row's medians and ratio:
#
#   capture     the BIOS-strings source (kvo_rdmi.exe writing 8 MB and 64 MB,
#               captured and read) against the same tool | cat > file, with
#               the peak memory of the capture against the output's size:
#               the call's own time (the host less the same host making no
#               call), the whole host's, and the call's less its five reads
#               of the values
#   profile     a first read of a 1 MB file of 10,000 keys against inih, and a
#               warm read against one stat of the file (Google Benchmark)
#   request     the library's own share of kestrow registration --app-id 310:
#               the request less the tool alone and less kestrow os-code, and
#               the part of it that the system spends on the capture itself
#   countries   the country list per call, natively and under Wine, both on
#               one CPU (the Wine server too)
#   start-up    a C++ host that links the library against the same host
#               without it
#   download    256 MiB from a loopback server through the transfer service,
#               start to completed file, against curl -o of the same URL, with
#               the processor time of the service's worker against curl's
#   queue       starting a job, listing the jobs (each one's name) and
#               cleaning a name, each a process of its own, with 1,000 jobs
#               queued against none
#
# Needs the native and windows presets built.
#
# usage: bench/compare.sh [RUNS]     (RUNS turns of each row, by default 21;
#                                    fifty times as many for the request,
#                                    five times as many for the start-up and
#                                    the queue's rows)
#        bench/compare.sh RUNS transfers  (only the download's and the queue's
#                                    rows)
set -eu
cd "$(dirname "$0")/.."
runs=$((10#${1:-21}))
rows=${2:-all}
native=$PWD/build/native
windows=$PWD/build/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# by_turns TURNS COMMAND...: runs the commands by turns, TURNS times each,
# each turn starting with the next of them, and leaves the wall time of each
# run in microseconds in durations[TURN * COUNT + K]. The clock's readings are
# kept and worked out after the turns, so that nothing else runs between the
# commands. A command that fails stops the script, run once more so that
# what it says can be seen.
by_turns() {
    local turns=$1 commands=("${@:2}") starts=() ends=() count i j k t0 t1
    count=${#commands[@]}
    for ((i = 0; i < turns; ++i)); do
        for ((j = 0; j < count; ++j)); do
            k=$(((i + j) % count))
            t0=$EPOCHREALTIME
            if ! eval "${commands[k]}" >/dev/null 2>&1; then
                echo "compare.sh: this failed: ${commands[k]}" >&2
                eval "${commands[k]}" >&2 || true
                exit 1
            fi
            t1=$EPOCHREALTIME
            starts[i * count + k]=$t0 ends[i * count + k]=$t1
        done
    done
    durations=()
    for ((i = 0; i < turns * count; ++i)); do
        durations[i]=$(micro "${starts[i]}" "${ends[i]}")
    done
}

# pairs A B: runs A and B by turns, $runs times each, and prints the medians
# of their wall times in microseconds and the median of the ratios A/B. The
# pairs alternate which goes first, so that neither command always follows
# the same one.
pairs() {
    local ta=() tb=() ratios=() i
    by_turns "$runs" "$1" "$2"
    for ((i = 0; i < runs; ++i)); do
        ta+=("${durations[2 * i]}") tb+=("${durations[2 * i + 1]}")
        ratios+=("$(echo "scale=4; ${durations[2 * i]} / ${durations[2 * i + 1]}" | bc)")
    done
    echo "$(median "${ta[@]}") $(median "${tb[@]}") $(median "${ratios[@]}")"
}

# micro START END: the microseconds between two $EPOCHREALTIME readings.
# A reading holds six decimals, so without its decimal point (the locale's,
# whatever it is) it counts microseconds.
micro() { echo $((${2//[!0-9]/} - ${1//[!0-9]/})); }

# The script's own arithmetic reads and prints numbers in the C locale's way
# (bc does in every locale); the commands it times run in the caller's.
median() {
    printf '%s\n' "$@" | LC_ALL=C sort -g |
        LC_ALL=C awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

row() { printf '%-44s %12s %12s %8s\n' "$@"; }

# standard_error VALUES...: how far the median of these values may be from
# the median of many more, by one standard error, worked out from their
# quartiles (0.93 times the distance between them, over the square root of
# their count, for a spread like a normal one's).
standard_error() {
    printf '%s\n' "$@" | LC_ALL=C sort -g | LC_ALL=C awk '{ v[NR] = $1 }
        END { printf "%.0f", 0.93 * (v[int(3 * NR / 4) + 1] - v[int(NR / 4) + 1]) / sqrt(NR) }'
}

row "row" "A µs" "B µs" "A/B"

# The rows before the transfer service's, unless only its rows are asked for.
if [[ $rows != transfers ]]; then

# The BIOS-strings source: the tool's stand-in on drive C:, the output in a
# temporary folder of this run's.
mkdir -p "$work/c/vell/bin" "$work/temp"
cp "$native/tests/standins/kvo_rdmi.exe" "$work/c/vell/bin/"
export KESTROW_DRIVE_C=$work/c TEMP=$work/temp
# Each turn runs the host making the call, the same host making none, the
# tool | cat, and the same host making the call's five reads of the values
# from its output file. The call's own time is the first less the second: a
# C++ host takes a couple of milliseconds to start, which the call does not
# spend. The whole host's time is given too, and the call's time less that
# of its five reads, which | cat does not make: the capture by itself. Each
# ratio is the median of the turns'.
for megabytes in 8 64; do
    export KESTROW_STANDIN_FLOOD=$((megabytes * 1024 * 1024))
    by_turns "$runs" "$native/bench/call_loop bios 1" "$native/bench/call_loop bios 0" \
        "$work/c/vell/bin/kvo_rdmi.exe /rall | cat > $work/cat.out" \
        "$native/bench/call_loop profile $work/temp/KVORDMI.ini 'Bios Strings' SerialNumber 5"
    calls=() wholes=() cats=() captures=() ratios=() whole_ratios=() capture_ratios=()
    for ((i = 0; i < runs; ++i)); do
        whole=${durations[4 * i]} none=${durations[4 * i + 1]} cat=${durations[4 * i + 2]}
        call=$((whole - none)) capture=$((whole - durations[4 * i + 3]))
        calls+=("$call") wholes+=("$whole") cats+=("$cat") captures+=("$capture")
        ratios+=("$(echo "scale=4; $call / $cat" | bc)")
        whole_ratios+=("$(echo "scale=4; $whole / $cat" | bc)")
        capture_ratios+=("$(echo "scale=4; $capture / $cat" | bc)")
    done
    row "capture of ${megabytes} MB, the call (A) / tool | cat" "$(median "${calls[@]}")" \
        "$(median "${cats[@]}")" "$(median "${ratios[@]}")"
    row "  the whole host" "$(median "${wholes[@]}")" "" "$(median "${whole_ratios[@]}")"
    row "  the call less its five reads" "$(median "${captures[@]}")" "" \
        "$(median "${capture_ratios[@]}")"
    peak=$(/usr/bin/time -f %M "$native/bench/call_loop" bios 1 2>&1 >/dev/null | tail -1)
    row "  peak memory / output" "${peak} KiB" "$((megabytes * 1024)) KiB" \
        "$(echo "scale=3; $peak / ($megabytes * 1024)" | bc)"
done
unset KESTROW_STANDIN_FLOOD

# Profile reads, in the benchmark's own interleaved repetitions (read from
# its JSON report: its CSV report cannot carry the benchmark's counters).
"$native/bench/profile_benchmark" --benchmark_enable_random_interleaving=true \
    --benchmark_repetitions=$((runs / 2 + 1)) --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/profile.json" --benchmark_out_format=json >/dev/null 2>&1
LC_ALL=C awk -F'"' '
    /"name":/ { name = $4 }
    /"real_time":/ { split($0, field, ": "); value = field[2] + 0 }
    /"time_unit":/ { scale = $4 == "ms" ? 1000 : $4 == "us" ? 1 : 0.001
                     if (sub(/_median$/, "", name)) time[name] = value * scale }
    END {
        printf "%-44s %12.1f %12.1f %8.3f\n", "first read 1 MB, middle key / inih",
            time["FirstRead/kestrow_1MB_middle_key"], time["InihRead/inih_1MB_middle_key"],
            time["FirstRead/kestrow_1MB_middle_key"] / time["InihRead/inih_1MB_middle_key"]
        printf "%-44s %12.3f %12.3f %8.3f\n", "warm read 1 MB / one stat",
            time["WarmRead/kestrow_1MB_middle_key"], time["Stat"],
            time["WarmRead/kestrow_1MB_middle_key"] / time["Stat"]
    }' "$work/profile.json"

# The library's own share of a request: the request, the tool alone and the
# command-line tool's start. The share also holds what the system spends on
# the capture itself (the tool's start from a process, the pipe, the output
# file and its five reads): a bare program that does only that work, less
# its own start, gives that part. The five run by turns, each turn starting
# with the next of them, fifty times as often as the other rows' pairs. Each
# figure is the median over the turns of that turn's difference, so that a
# change in the machine's speed between turns weighs on none of them. A
# turn's difference moves by a millisecond or two either way, as each of the
# five draws its own share of the machine's delays in starting a process, so
# the figure needs many turns, and the row gives its standard error beside
# it.
host=$work/host
mkdir -p "$host" "$work/c/vell/support"
cp "$native/cli/kestrow" "$host/"
export KESTROW_STANDIN_OUTPUT=
share_command() {
    case $1 in
        0) "$host/kestrow" registration --app-id 310 --country Switzerland ;;
        1) "$work/c/vell/bin/kvo_rdmi.exe" /rall ;;
        2) "$host/kestrow" os-code ;;
        3) "$native/bench/bare_capture" "$work/c/vell/bin/kvo_rdmi.exe" /rall "$work/temp/bare.ini" ;;
        4) "$native/bench/bare_capture" ;;
    esac >/dev/null
}
turns=$((50 * runs))
by_turns "$turns" "share_command 0" "share_command 1" "share_command 2" "share_command 3" \
    "share_command 4"
shares=() systems=() owns=() tools=()
for ((i = 0; i < turns; ++i)); do
    for ((k = 0; k < 5; ++k)); do t[k]=${durations[5 * i + k]}; done
    shares+=($((t[0] - t[1] - t[2]))) systems+=($((t[3] - t[1] - t[4])))
    owns+=($((t[0] - t[2] - t[3] + t[4]))) tools+=("${t[1]}")
done
share=$(median "${shares[@]}") tool=$(median "${tools[@]}")
row "request share (request - tool - start)" "$share" "$tool" \
    "$(echo "scale=3; $share / $tool" | bc)"
row "  its standard error" "$(standard_error "${shares[@]}")" "" ""
row "  of it the system's (bare - tool - start)" "$(median "${systems[@]}")" "" ""
row "  the library's own (share - system's)" "$(median "${owns[@]}")" "" ""
row "  its standard error" "$(standard_error "${owns[@]}")" "" ""

# The country list per call: COUNT calls less none, natively and under Wine,
# each on CPU 0 with Wine's server there too. A thousand calls, so that the
# noise in a process's start (tens of milliseconds under Wine) is small
# beside them. The table that each call prints goes to a file: Wine's C
# runtime writes to a device such as /dev/null unbuffered, a system call for
# each row.
count=1000
export WINEPREFIX=$windows/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
taskset -c 0 sh tests/wine-prefix-start.sh
# per_call COMMAND...: the microseconds per call of one run, COUNT calls less
# none.
per_call() {
    local t0 t1 t2
    t0=$EPOCHREALTIME
    taskset -c 0 "$@" 0 >"$work/list.out" 2>&1
    t1=$EPOCHREALTIME
    taskset -c 0 "$@" "$count" >"$work/list.out" 2>&1
    t2=$EPOCHREALTIME
    echo $((($(micro "$t1" "$t2") - $(micro "$t0" "$t1")) / count))
}
# Linux and Wine by turns, each pair giving a ratio.
linux_times=() wine_times=() list_ratios=()
for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then
        l=$(per_call "$native/bench/call_loop" countries)
        w=$(per_call wine "$windows/bench/call_loop.exe" countries)
    else
        w=$(per_call wine "$windows/bench/call_loop.exe" countries)
        l=$(per_call "$native/bench/call_loop" countries)
    fi
    linux_times+=("$l") wine_times+=("$w") list_ratios+=("$(echo "scale=4; $l / $w" | bc)")
done
wineserver -k || true
row "country list per call, Linux / Wine" "$(median "${linux_times[@]}")" \
    "$(median "${wine_times[@]}")" "$(median "${list_ratios[@]}")"

# Start-up of a C++ host with the library and without: five times as many
# pairs as the other rows, since each takes a couple of milliseconds and a
# ratio this near 1 needs them.
read -r a b ratio < <(runs=$((5 * runs)) \
    pairs "$native/bench/startup_host" "$native/bench/startup_plain")
row "start-up with the library / without" "$a" "$b" "$ratio"

fi

# The transfer service's rows use the build's worker.
export KESTROW_TRANSFER_WORKER=$native/cli/kestrow-transfer-worker

# The download: the service's job (made, resumed, waited for through its
# callback, completed) and curl -o, by turns; each prints its wall time and
# the processor time of what moved the bytes (the worker, or curl), and each
# writes a new file. The jobs are kept in a state folder of this run's.
mkdir -p "$work/state" "$work/download"
chmod 700 "$work/state"
head -c $((256 << 20)) /dev/urandom >"$work/download/body"
"$native/tests/http_serve" "$work/download/port" 3600 "$work/download/body" &
server=$!
for ((i = 0; i < 100; ++i)); do [[ -s $work/download/port ]] && break; sleep 0.1; done
url=http://127.0.0.1:$(cat "$work/download/port")/file
: >"$work/service.times"
: >"$work/curl.times"
XDG_STATE_HOME=$work/state by_turns "$runs" \
    "$native/bench/transfer_download service $url $work/download/service.bin >>$work/service.times" \
    "$native/bench/transfer_download curl $url $work/download/curl.bin >>$work/curl.times"
kill "$server"
rm -f "$work/download/"*.bin "$work/download/body"
paste -d' ' "$work/service.times" "$work/curl.times" >"$work/download.times"
walls=() cpus=()
while read -r service_wall service_cpu curl_wall curl_cpu; do
    walls+=("$(echo "scale=4; $service_wall / $curl_wall" | bc)")
    cpus+=("$(echo "scale=4; $service_cpu / $curl_cpu" | bc)")
done <"$work/download.times"
row "download 256 MiB, service / curl -o" "$(median $(cut -d' ' -f1 "$work/download.times"))" \
    "$(median $(cut -d' ' -f3 "$work/download.times"))" "$(median "${walls[@]}")"
row "  processor time, worker / curl" "$(median $(cut -d' ' -f2 "$work/download.times"))" \
    "$(median $(cut -d' ' -f4 "$work/download.times"))" "$(median "${cpus[@]}")"

# The queue's rows: a state folder with 1,000 suspended jobs and one with
# none, each with a job for the cleanup to find. A turn tidies both after its
# starts (its tidying is not timed), so that each holds the same jobs in every
# turn.
queue() {
    local folder=$work/queue-$1
    mkdir -p "$folder/state" "$folder/files"
    chmod 700 "$folder/state"
    echo source >"$folder/source"
    XDG_STATE_HOME=$folder/state "$native/bench/transfer_calls" fill "$2"
    XDG_STATE_HOME=$folder/state "$native/bench/transfer_calls" tidy
}
queue full 1000
queue empty 0
# calls QUEUE CALL: the call on that queue (a start copies a small file).
calls() {
    local folder=$work/queue-$1
    case $2 in
        start) set -- start "file://$folder/source" "$folder/files/copy" ;;
        *) set -- "$2" ;;
    esac
    XDG_STATE_HOME=$folder/state "$native/bench/transfer_calls" "$@"
}
turns=$((5 * runs))
for call in start list clean; do
    by_turns "$turns" "calls full $call" "calls empty $call" "calls full tidy" "calls empty tidy"
    fulls=() empties=() ratios=()
    for ((i = 0; i < turns; ++i)); do
        full=${durations[4 * i]} empty=${durations[4 * i + 1]}
        fulls+=("$full") empties+=("$empty")
        ratios+=("$(echo "scale=4; $full / $empty" | bc)")
    done
    row "$call, 1,000 jobs queued / none" "$(median "${fulls[@]}")" "$(median "${empties[@]}")" \
        "$(median "${ratios[@]}")"
done

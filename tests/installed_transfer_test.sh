#!/bin/sh
# installed_transfer_test.sh CMAKE BUILD_DIR WORK_DIR BINDIR LIBDIR WORKER_DIR
# LIBRARY_HOST: installs the build under a prefix in WORK_DIR (its programs in
# BINDIR, its libraries in LIBDIR and the transfer worker in WORKER_DIR, each
# relative to the prefix), moves the prefix elsewhere, and downloads a file
# with the installed command-line tool and through the installed shared
# library (LIBRARY_HOST finds it on LD_LIBRARY_PATH). Each finds the installed
# worker from where it lies itself, with no KESTROW_TRANSFER_WORKER; without
# the worker, the tool names where it looked.
set -eu
cmake=$1
build=$2
work=$3
bindir=$4
libdir=$5
worker_dir=$6
library_host=$7

rm -rf "$work"
mkdir -p "$work/files" "$work/state"
chmod 700 "$work/state"
export XDG_STATE_HOME="$work/state"
unset KESTROW_TRANSFER_WORKER

prefix=$work/moved  # where the install is moved to
kestrow() { "$prefix/$bindir/kestrow" "$@"; }
. "$(dirname "$0")/transfer_script_support.sh"

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "the build could not be installed"; }
mv "$work/prefix" "$prefix"

head -c 300000 /dev/urandom >"$work/body.bin"
url="file://$work/body.bin"
# transferred NAME LOCAL: the job becomes transferred, and completing it gives
# LOCAL the source's bytes.
transferred() {
    wait_for "$1" transferred
    kestrow transfer complete "$1" >/dev/null
    cmp "$work/body.bin" "$2" || fail "$1: the file differs from its source"
}

kestrow transfer start "$url" "$work/files/tool.bin" "$work/notify" "installed tool"
transferred "installed tool" "$work/files/tool.bin"

LD_LIBRARY_PATH="$prefix/$libdir" "$library_host" "$url" "$work/files/library.bin" \
    "$work/notify" "installed library"
transferred "installed library" "$work/files/library.bin"

# Without its worker the job is left suspended, and the tool says where the
# worker was looked for.
mv "$prefix/$worker_dir" "$work/worker-moved"
status=0
kestrow transfer start "$url" "$work/files/none.bin" "$work/notify" "no worker" \
    2>"$work/none.err" || status=$?
[ $status -eq 1 ] || fail "transfer start without a worker: exit $status, wanted 1"
grep "$prefix/" "$work/none.err" | grep -qF "kestrow/kestrow-transfer-worker" ||
    fail "transfer start did not say where it looked for the worker: $(cat "$work/none.err")"
kestrow transfer list | grep -q "^{[^	]*}	no worker	suspended	" || fail "the job is not left suspended"
kestrow transfer clean "no worker"

worker_ends "$work/state"
echo "installed transfers: ok"

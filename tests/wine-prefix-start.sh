#!/bin/sh
# Starts the Wine prefix named by WINEPREFIX, making it when it is new, with a
# server that stays up until `wineserver -k`, so that each later Wine process
# starts in a fraction of a second. The server and the prefix's services are
# cut off from this script's output, which would otherwise never end.
# Plain wineboot starts the services that component objects of other
# processes need (the background transfer service, through RpcSs); after
# "wineboot -i" under a persistent server they fail to start. KESTROW_WINE is
# the loader of the build's programs (wine, or wine64 for 64-bit ones), and
# WINEARCH the prefix's kind (win32, win64) when it is new.
set -eu
mkdir -p "$WINEPREFIX"
# A server that already runs for this prefix serves as well.
wineserver -p </dev/null >/dev/null 2>&1 || true
"${KESTROW_WINE:-wine}" wineboot </dev/null >/dev/null 2>&1

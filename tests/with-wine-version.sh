#!/bin/sh
# with-wine-version.sh VERSION COMMAND...: runs COMMAND with Wine set to report
# the Windows version VERSION (winxp, vista, win7, ...), then sets Wine back
# to its default. COMMAND sees the version as KESTROW_WINE_VERSION. The setting
# is made with KESTROW_WINE, the loader of the build's programs.
set -u
version=$1
shift
wine=${KESTROW_WINE:-wine}
"$wine" reg add 'HKCU\Software\Wine' /v Version /d "$version" /f >/dev/null || exit 1
KESTROW_WINE_VERSION=$version "$@"
status=$?
"$wine" reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null
exit $status

#!/usr/bin/env bash
# Runs a Windows test program under wine with a private, quiet prefix. The prefix lives beside the
# build so that parallel test runs of different checkouts never share one.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${VORLANX_WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One process creates the prefix; the others wait for it.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 || true; wineserver -w || true; }
  flock -u 9
fi
# Under load, wine's own Linux process now and then dies on SIGSEGV (status 139) while the program
# ends, after it has printed its results. A crash of the Windows program itself is an exception
# that wine reports with its own exit code, never 139; so only that status gets one more run.
status=0
wine "$@" || status=$?
if [ "$status" -eq 139 ]; then
  echo "wine-run: wine itself stopped on SIGSEGV; running $(basename "$1") once more" >&2
  exec wine "$@"
fi
exit "$status"

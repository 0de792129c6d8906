#!/usr/bin/env bash
# Runs a Windows test program under wine with a private, quiet prefix. The prefix lives beside the
# build so that parallel test runs of different checkouts never share one.
#
# A program runs once, and its status is wine's: the Windows exit code modulo 256. Wine's own
# Linux process can also end with status 139 (SIGSEGV) as the program exits, after the program has
# finished; but 139 is just as well a Windows program's exit(139), ExitProcess(0xC000008B), an
# exception 0xE000008B or a crash wine could not deliver. So a 139 is taken for wine's own death
# only when the program's own GoogleTest result says so: the XML file that GoogleTest writes as a
# run ends, complete, with tests run and none failed. A program that wrote no such file fails.
# The same result is asked of a test program run for its tests (with --gtest_filter) that ends
# with status 0: a test program that ended before GoogleTest wrote its result did not pass.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${VORLANX_WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG=-all
# Without wine's debugger: attached to a program that dies of an exception, it now and then lets
# the program end with status 0 (16 of 200 such ends, eight at a time).
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win32
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One process creates the prefix; the others wait for it.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1 || true; wineserver -w || true; }
  flock -u 9
fi

# One wine server for the prefix that outlives short gaps between test programs. A server started
# by wine itself ends 3 s after its last program, and a program that starts as it ends loses its
# connection ("wine client error:0: recvmsg: Connection reset by peer") and fails. This one ends
# 30 s after the last program. The first program of a new server starts wine's own services,
# which live as long as the server and keep whatever output that program had: a program of no
# test's starts them here, with its output going nowhere, while the other runs wait.
exec 8>"$WINEPREFIX.server.lock"
flock 8
if wineserver -p30 </dev/null >/dev/null 2>&1; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 8
exec 8>&-

# The result file of this run alone; a file left by an earlier run can never speak for this one.
result_dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$result_dir"' EXIT
result="$result_dir/result.xml"
# Wine maps the root of the Linux file system to drive Z:.
export GTEST_OUTPUT="xml:Z:$result"

# True when $1 is a complete GoogleTest result of at least one test with no failure and no error.
all_passed() {
  local file=$1 root
  [ -s "$file" ] || return 1
  [ "$(tail -n 1 "$file" | tr -d '\r[:space:]')" = "</testsuites>" ] || return 1
  root=$(grep -m 1 '<testsuites ' "$file") || return 1
  [[ $root =~ \ tests=\"([0-9]+)\" ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] || return 1
  [[ $root =~ \ failures=\"0\" ]] && [[ $root =~ \ errors=\"0\" ]]
}

runs_tests=false
for argument in "$@"; do
  [[ $argument == --gtest_filter=* ]] && runs_tests=true
done

status=0
wine "$@" || status=$?
if [ "$status" -eq 139 ] && all_passed "$result"; then
  echo "wine-run: wine ended with status 139 after $(basename "$1") had written its complete result," \
    "every test passed; judged by that result" >&2
  exit 0
fi
if [ "$status" -eq 0 ] && $runs_tests && ! all_passed "$result"; then
  echo "wine-run: $(basename "$1") ended with status 0 but wrote no complete result of passed tests" >&2
  exit 1
fi
exit "$status"

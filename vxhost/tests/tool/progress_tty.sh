#!/bin/sh
# A long run at a terminal (standard output and standard error one pseudo-terminal, made by
# script(1)): the progress line shows, and is cleared before every timeline row printed after it,
# so that no row starts with the progress text. Usage: progress_tty.sh TOOL MODULE DIR
tool=$1 module=$2 dir=$3
out="$dir/progress_tty.txt"
rm -f "$out"
# The run is stopped once the progress line has been shown for a while.
script -qfec "timeout --preserve-status -s INT 4 '$tool' run '$module' -i 'square(1, 0.5, 1)' -s rate=500 -d 1000h" /dev/null > "$out"
status=$?
fail() { echo "$1"; echo "--- terminal (end)"; tail -c 600 "$out" | od -c | tail -20; exit 1; }
[ $status -eq 130 ] || fail "exit status $status, expected 130"
esc=$(printf '\033')
cr=$(printf '\r')
grep -q "simulated ([0-9]*%), .*x real time, .* left$esc\[K" "$out" || fail "no progress line"
# After the progress text comes a carriage return (the line drawn again, or cleared), never a row.
if LC_ALL=C grep -a -q "left$esc\[K[^$cr]" "$out"; then
  fail "a row follows the progress text on its line: $(LC_ALL=C grep -a -o "left$esc\[K[^$cr]......................" "$out" | head -1)"
fi
# Rows came after the line was shown, each behind a cleared line.
LC_ALL=C grep -a -q "$cr$esc\[K *[0-9]*\.[0-9]\{6\} " "$out" || fail "no timeline row after the progress line"
echo "progress line cleared around every row"

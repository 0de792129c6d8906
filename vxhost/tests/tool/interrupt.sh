#!/bin/sh
# Ctrl-C during a long run (a thousand hours, far longer than the test waits): exit status 130, a line saying where the run stopped, and every
# output complete up to there. Usage: interrupt.sh TOOL MODULE DIR
tool=$1 module=$2 dir=$3
rm -f "$dir/interrupted.csv" "$dir/interrupted.json" "$dir/interrupted.svg"
"$tool" run "$module" -i "square(1, 3)" -s rate=500 -d 1000h --csv "$dir/interrupted.csv" \
  --json "$dir/interrupted.json" --plot "$dir/interrupted.svg" > "$dir/interrupted.txt" 2> "$dir/interrupted.err" &
pid=$!
sleep 2
kill -INT $pid
wait $pid
status=$?
fail() { echo "$1"; echo "--- stdout (end)"; tail -5 "$dir/interrupted.txt"; echo "--- stderr"; cat "$dir/interrupted.err"; exit 1; }
[ $status -eq 130 ] || fail "exit status $status, expected 130"
grep -q "^vxhost run: stopped by Ctrl-C at [0-9.]* s (sample clock [0-9]* of 158760000000); the outputs hold the run up to there$" \
  "$dir/interrupted.err" || fail "no line saying where the run stopped"
grep -q "^  blocks      " "$dir/interrupted.txt" || fail "no summary"
grep -q "^CSV         " "$dir/interrupted.txt" || fail "the CSV is not named as written"
tail -c 3 "$dir/interrupted.json" | grep -q "}" || fail "the JSON is not closed"
grep -q '"interrupted": true' "$dir/interrupted.json" || fail "the JSON does not say the run was interrupted"
tail -n 1 "$dir/interrupted.svg" | grep -q "^</svg>$" || fail "the plot is not complete"
last=$(tail -n 1 "$dir/interrupted.csv")
[ "$(echo "$last" | tr -cd , | wc -c)" -eq 7 ] || fail "the CSV's last row is cut: $last"
echo "stopped as asked: $(cat "$dir/interrupted.err")"

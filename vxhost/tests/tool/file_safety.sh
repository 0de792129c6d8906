#!/bin/sh
# No output of `vxhost run` destroys an input, and no output is left half written under its name.
# Each case runs the tool as a user would and checks the exit status and every input byte for
# byte. Usage: file_safety.sh TOOL MODULE FAILING_MODULE WAV DIR
tool=$1 module=$2 failing=$3 wav=$4 dir=$5/file_safety
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
cp "$module" mod.sem && cp mod.sem mod.copy
cp "$wav" in.wav && cp in.wav in.copy
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
unchanged() {
  cmp -s mod.sem mod.copy || fail "$1: the module file changed"
  cmp -s in.wav in.copy || fail "$1: the WAV file changed"
  # Each case starts from the inputs as they were.
  cat mod.copy > mod.sem && cat in.copy > in.wav
}
# case NAME STATUS COMMAND...: runs the tool, standard output to out.txt
case_() {
  name=$1 want=$2
  shift 2
  "$tool" run "$@" -d 0.05s > out.txt 2> err.txt
  status=$?
  [ $status -eq "$want" ] || fail "$name: exit status $status, expected $want ($(cat err.txt))"
  unchanged "$name"
}

ln mod.sem hard.csv
case_ "hard link to the module as --csv" 2 ./mod.sem --csv hard.csv
ln in.wav hard.json
case_ "hard link to the WAV as --json" 2 ./mod.sem --wav in.wav --json hard.json
ln -s mod.sem soft.svg
case_ "symbolic link to the module as --plot" 2 ./mod.sem --plot soft.svg
ln -s not-yet dangling
case_ "one dangling link for two outputs" 2 ./mod.sem --csv dangling --json dangling
case_ "a dangling link and its target" 2 ./mod.sem --csv dangling --trace-file not-yet
[ -e not-yet ] && fail "the dangling link's target was made"
case_ "/dev/stdout beside the account" 2 ./mod.sem --csv /dev/stdout
"$tool" run ./mod.sem -d 0.05s --csv out.txt > out.txt 2> err.txt
status=$?
[ $status -eq 2 ] || fail "standard output's own file as --csv: exit status $status, expected 2"
"$tool" run ./mod.sem -d 0.05s >> mod.sem 2> err.txt
status=$?
[ $status -eq 2 ] || fail "standard output appended to the module: exit status $status, expected 2"
unchanged "standard output appended to the module"

# A run that fails before it has played anything leaves an existing output as it was.
echo "the file as it was" > kept.csv && cp kept.csv kept.copy
"$tool" run "$failing" -d 0.05s --csv kept.csv > out.txt 2> err.txt
status=$?
[ $status -eq 1 ] || fail "a failing module: exit status $status, expected 1"
cmp -s kept.csv kept.copy || fail "a failed run changed the existing CSV"
# A run killed as it writes leaves no half file under the output's name.
"$tool" run ./mod.sem -d 1000h --csv kept.csv > /dev/null 2>&1 &
pid=$!
sleep 1
kill -KILL $pid
wait $pid 2> /dev/null
cmp -s kept.csv kept.copy || fail "a killed run left the CSV half written"
# A run stopped by SIGTERM ends its outputs whole and puts them in place.
"$tool" run ./mod.sem -d 1000h --csv kept.csv --json stopped.json > /dev/null 2> err.txt &
pid=$!
sleep 1
kill -TERM $pid
wait $pid
status=$?
[ $status -eq 143 ] || fail "a run stopped by SIGTERM: exit status $status, expected 143"
grep -q "^vxhost run: stopped by SIGTERM (terminated) at sample clock [0-9]*; the outputs hold the run up to there$" \
  err.txt || fail "a run stopped by SIGTERM does not say where: $(cat err.txt)"
[ "$(tail -n 1 kept.csv | tr -cd , | wc -c)" -eq 7 ] || fail "a run stopped by SIGTERM cut the CSV's last row"
tail -c 3 stopped.json | grep -q "}" || fail "a run stopped by SIGTERM left the JSON open"
# The reports of info and check are outputs as well.
# other NAME COMMAND...: runs the tool with a command of the test's own; exit status 2 expected
other() {
  name=$1
  shift
  "$tool" "$@" > out.txt 2> err.txt
  status=$?
  [ $status -eq 2 ] || fail "$name: exit status $status, expected 2 ($(cat err.txt))"
  unchanged "$name"
}
other "info's JSON over its module" info ./mod.sem --json mod.sem
other "info's JSON through a hard link to its module" info ./mod.sem --json hard.csv
other "check's JSON through a hard link to its module" check ./mod.sem --json hard.csv
other "check's JUnit report over its module" check ./mod.sem --junit ./mod.sem
leftover=$(ls | grep -v -e '^kept' -e '^stopped' -e '^mod' -e '^in' -e '^hard' -e '^soft' -e '^dangling' -e '[.]txt$' -e 'vxhost-' || true)
[ -z "$leftover" ] || fail "files left behind: $leftover"

[ $failures -eq 0 ] || exit 1
echo "every input unchanged"

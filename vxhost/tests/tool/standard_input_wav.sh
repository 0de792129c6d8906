#!/bin/sh
# A WAV file piped to `vxhost run --wav -` plays as the same file given by name: the same outputs,
# the input named "-", and no temporary copy left behind. Usage: standard_input_wav.sh TOOL MODULE WAV DIR
tool=$1 module=$2 wav=$3 dir=$4/standard_input_wav
rm -rf "$dir" && mkdir -p "$dir/tmp" && cd "$dir" || exit 1
export TMPDIR="$dir/tmp"
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
"$tool" run "$module" --wav "$wav" -s rate=100 --csv named.csv > named.txt 2> named.err ||
  fail "the named file: exit status $? ($(cat named.err))"
"$tool" run "$module" --wav - -s rate=100 --csv piped.csv < "$wav" > piped.txt 2> piped.err ||
  fail "a redirected file: exit status $? ($(cat piped.err))"
cat "$wav" | "$tool" run "$module" --wav - -s rate=100 --csv pipe.csv > pipe.txt 2> pipe.err ||
  fail "a pipe: exit status $? ($(cat pipe.err))"
for copy in piped pipe; do
  cmp -s named.csv $copy.csv || fail "$copy: the CSV differs from the named file's"
  grep -q '^Input       wav(-) ' $copy.txt || fail "$copy: the input is not named \"-\": $(grep '^Input' $copy.txt)"
  [ -s $copy.err ] && fail "$copy: wrote to standard error: $(cat $copy.err)"
done
[ -n "$(ls tmp)" ] && fail "left in the temporary folder: $(ls tmp)"
[ $failures -eq 0 ] && echo "standard input plays as the named file"
exit $failures

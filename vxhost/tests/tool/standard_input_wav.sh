#!/bin/sh
# A WAV file piped to `vxhost run --wav -` plays as the same file given by name, each channel of a
# stereo file too: the same outputs, the input named "-", and no temporary copy left behind.
# Usage: standard_input_wav.sh TOOL MODULE WAV STEREO_WAV DIR [EMULATOR...]
# Under an emulator (wine) the Windows tool's temporary folder is its own, and is not looked in.
tool=$1 module=$2 wav=$3 stereo=$4 dir=$5/standard_input_wav
shift 5
rm -rf "$dir" && mkdir -p "$dir/tmp" && cd "$dir" || exit 1
export TMPDIR="$dir/tmp"
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
# run NAME FILE ARGUMENTS...: the named file, the file redirected to standard input and piped.
run() {
  name=$1 file=$2
  shift 2
  "$@" "$tool" run "$module" --wav "$file" -s rate=100 --csv $name-named.csv $extra > $name-named.txt \
    2> $name-named.err || fail "$name, the named file: exit status $? ($(cat $name-named.err))"
  "$@" "$tool" run "$module" --wav - -s rate=100 --csv $name-piped.csv $extra < "$file" > $name-piped.txt \
    2> $name-piped.err || fail "$name, a redirected file: exit status $? ($(cat $name-piped.err))"
  cat "$file" | "$@" "$tool" run "$module" --wav - -s rate=100 --csv $name-pipe.csv $extra > $name-pipe.txt \
    2> $name-pipe.err || fail "$name, a pipe: exit status $? ($(cat $name-pipe.err))"
  for copy in piped pipe; do
    cmp -s $name-named.csv $name-$copy.csv || fail "$name, $copy: the CSV differs from the named file's"
    grep -q '^Input       wav(-) ' $name-$copy.txt ||
      fail "$name, $copy: the input is not named \"-\": $(grep '^Input' $name-$copy.txt)"
    [ -s $name-$copy.err ] && fail "$name, $copy: wrote to standard error: $(cat $name-$copy.err)"
  done
}
extra="" run mono "$wav" "$@"
extra="--channel 1" run left "$stereo" "$@"
extra="--channel 2" run right "$stereo" "$@"
cmp -s left-pipe.csv right-pipe.csv && fail "the stereo file's two channels played alike"
grep -q ' of channel 2 of 2)' right-pipe.txt || fail "channel 2: $(grep '^Input' right-pipe.txt)"
[ $# -eq 0 ] && [ -n "$(ls tmp)" ] && fail "left in the temporary folder: $(ls tmp)"
[ $failures -eq 0 ] && echo "standard input plays as the named file"
exit $failures

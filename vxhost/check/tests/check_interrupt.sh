#!/bin/sh
# A check run stopped while the module hangs in a check (SIGTERM, Ctrl-C, SIGHUP), in a check's own
# process and in the tool's: the tool ends by the signal and says so, and each report lies under
# its own name, valid and closed, holding the checks that ended, marked as interrupted and naming
# the check under way. Usage: check_interrupt.sh TOOL BROKEN_MODULE DIR
tool=$1 module=$2 dir=$3/check_interrupt
mkdir -p "$dir"
export VXHOST_BROKEN_FAULT=hang-on-reopen
fail() { echo "$1"; echo "--- standard output"; cat "$dir/stopped.out"; echo "--- standard error"; cat "$dir/stopped.err"; exit 1; }

# SIGNAL STATUS READABLE LINE [ARGUMENTS]: the tool started with the arguments and stopped by the
# signal once the readable report (out or err) shows the line, and the check after it has begun.
stop() {
  signal=$1 status=$2 readable=$3 line=$4
  shift 4
  rm -f "$dir"/stopped.*
  # A shell without job control starts a background job with Ctrl-C ignored; a terminal's would not.
  env --default-signal=INT "$tool" check "$module" --seed 7 "$@" > "$dir/stopped.out" 2> "$dir/stopped.err" &
  pid=$!
  tries=0
  until grep -q "$line" "$dir/stopped.$readable"; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || { kill -KILL $pid; fail "the report never showed: $line"; }
    sleep 0.1
  done
  sleep 1
  kill -"$signal" $pid
  wait $pid
  got=$?
  [ $got -eq "$status" ] || fail "exit status $got, expected $status"
  grep -q "^vxhost check: stopped by SIG$signal.*; the reports hold the checks that had ended, marked as interrupted$" \
    "$dir/stopped.err" || fail "no line saying the run was stopped"
  ls "$dir" | grep -q "vxhost-" && fail "a temporary file was left: $(ls "$dir")"
  return 0
}

# JSON CHECKS: the JSON is valid, interrupted during open-close after CHECKS passing checks.
json() {
  python3 - "$1" "$2" <<'PYTHON' || fail "the JSON is not what a stop leaves"
import json, sys
report = json.load(open(sys.argv[1]))
module = report["modules"][0]
checks = int(sys.argv[2])
assert report["interrupted"] is True, "not marked as interrupted"
assert module["interrupted"] is True and module["interrupted_check"] == {"name": "open-close", "seed": 7}, module
assert len(module["checks"]) == checks and all(c["result"] == "pass" for c in module["checks"]), module["checks"]
assert module["summary"]["checks"] == checks and report["summary"]["checks"] == checks, report["summary"]
PYTHON
}

# JUNIT CHECKS: the JUnit XML is valid, with the check under way as an error of type interrupted.
junit() {
  python3 - "$1" "$2" <<'PYTHON' || fail "the JUnit XML is not what a stop leaves"
import sys, xml.etree.ElementTree as tree
suites = tree.parse(sys.argv[1]).getroot()
cases = suites.findall("testsuite/testcase")
checks = int(sys.argv[2])
assert suites.get("tests") == str(checks + 1) and suites.get("errors") == "1", suites.attrib
assert len(cases) == checks + 1, len(cases)
stopped = cases[-1]
assert stopped.get("name") == "open-close (seed 7)", stopped.attrib
assert stopped.find("error").get("type") == "interrupted", tree.tostring(stopped)
PYTHON
}

stop TERM 143 out "^  pass     pin-counts" --timeout 600 --json "$dir/stopped.json" --junit "$dir/stopped.xml"
json "$dir/stopped.json" 7
junit "$dir/stopped.xml" 7

# The JSON on standard output, valid as it stands when the tool ends.
stop INT 130 err "^  pass     pin-counts" --timeout 600 --json - --junit "$dir/stopped.xml"
json "$dir/stopped.out" 7
junit "$dir/stopped.xml" 7

# One check alone runs in the tool's own process, where the module hangs, and no time limit ends it.
stop HUP 129 out "alone, in this process" --only open-close --json "$dir/stopped.json"
json "$dir/stopped.json" 0
echo "stopped as asked, every report valid"

#!/usr/bin/env python3
"""Prints the ratio tables from a vorlanx_bench JSON result (--benchmark_out=FILE).

Uses the median of each benchmark's repetitions when the run had repetitions, else its one run.
Every ratio was measured within one benchmark run, module and limit interleaved, so the table
takes the median of the ratios rather than dividing medians of separate runs.
"""

import json
import re
import sys

# Targets: a routine's work that grows with the block is held to the serial-sum limit from 64
# samples on; work that does not grow is held to the empty routine at every block size.
PER_SAMPLE = {"accumulate", "settleAccumulate", "settleAccumulate/lastBlock"}
PER_BLOCK = {"trackEnd", "captureStart", "captureStartTrackEnd", "settleStart", "settleEnd",
             "settleStartEnd", "settleEnd/lastBlock", "settleStartEnd/lastBlock"}
SUM_TARGET = 1.05
EMPTY_TARGET = 1.2


def rows(results):
    chosen = {}
    for entry in results["benchmarks"]:
        if entry.get("error_occurred"):
            name = entry["run_name"]
            chosen[name] = dict(entry, error=entry.get("error_message", "error"))
            continue
        aggregate = entry.get("aggregate_name")
        if aggregate not in (None, "", "median"):
            continue
        name = entry["run_name"]
        if aggregate == "median" or name not in chosen:
            chosen[name] = entry
    return chosen


def target_of(routine, block):
    if routine in PER_SAMPLE:
        return ("vs_limit", SUM_TARGET) if block >= 64 else (None, None)
    if routine in PER_BLOCK:
        return ("vs_empty", EMPTY_TARGET)
    return (None, None)


def main(path):
    with open(path) as handle:
        results = json.load(handle)
    context = results.get("context", {})
    print(f"Run {context.get('date', '?')} on {context.get('host_name', '?')}: "
          f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"{context.get('target', '?')}, {context.get('compiler', '?')}")
    print()
    chosen = rows(results)
    routine_pattern = re.compile(r"^routine/(.+)/block:(\d+)/")
    print("| routine | block | ns/block | ns/sample | limit | limit ns | x limit | empty ns "
          "| x empty | target |")
    print("|---|---:|---:|---:|---|---:|---:|---:|---:|---|")
    for name, entry in chosen.items():
        match = routine_pattern.match(name)
        if not match:
            continue
        routine, block = match.group(1), int(match.group(2))
        if "error" in entry:
            print(f"| {routine} | {block} | error: {entry['error']} ||||||||")
            continue
        key, bound = target_of(routine, block)
        verdict = ""
        if key is not None:
            value = entry[key]
            word = "met" if value <= bound else "missed"
            verdict = f"{word} ({key.replace('vs_', 'x ')} <= {bound})"
        print(f"| {routine} | {block} | {entry['block_ns']:.2f} | {entry['sample_ns']:.4f} "
              f"| {entry.get('label', '')} | {entry['limit_ns']:.2f} | {entry['vs_limit']:.2f} "
              f"| {entry['empty_ns']:.2f} | {entry['vs_empty']:.2f} | {verdict} |")
    print()
    print("| path | ns/call | ignored event ns | x ignored event |")
    print("|---|---:|---:|---:|")
    for name, entry in chosen.items():
        if name.startswith("routine/"):
            continue
        shown = name.replace("/manual_time", "")
        if "error" in entry:
            print(f"| {shown} | error: {entry['error']} |||")
            continue
        print(f"| {shown} | {entry['call_ns']:.1f} | {entry['ignored_event_ns']:.1f} "
              f"| {entry['vs_ignored_event']:.2f} |")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: ratio_table.py RESULTS.json")
    main(sys.argv[1])

#!/usr/bin/env python3
"""Prints the tables of docs/PERFORMANCE.md from a vorlanx_bench JSON result.

Usage: ratio_table.py RESULTS.json   (written by vorlanx_bench --benchmark_out=RESULTS.json
--benchmark_out_format=json; bench/measure does both)

Takes the median of each benchmark's repetitions when the run had repetitions, else its one run.
Each ratio was measured inside one benchmark run, the module's routine and its limits timed in the
same iterations, so the table shows the median of those ratios, not a quotient of medians taken
from separate runs.
"""

import json
import re
import sys

ROUTINES = ["idleRoutine", "trackEnd", "captureStart", "captureStartTrackEnd", "accumulate",
            "settleStart", "settleEnd", "settleStartEnd", "settleAccumulate",
            "settleEnd/lastBlock", "settleStartEnd/lastBlock", "settleAccumulate/lastBlock"]
# Work that grows with the block is held to the serial-sum limit from 64 samples on; work that
# does not grow is held to the empty routine at every block size.
PER_SAMPLE = {"accumulate", "settleAccumulate", "settleAccumulate/lastBlock"}
SUM_TARGET = 1.05
EMPTY_TARGET = 1.2
ROUTINE_NAME = re.compile(r"^routine/(.+)/block:(\d+)/")
HOST_NAME = re.compile(r"^host/method:(.+)$")
HOST_INPUT = "host/input:Signal"
HOST_METHODS = ["Start", "End", "StartEnd", "All"]
MEMORY_NAME = re.compile(r"^RunPeakMemory/(\w+)/")


def chosen_entries(results):
    chosen = {}
    for entry in results["benchmarks"]:
        name = entry["run_name"]
        if entry.get("error_occurred"):
            chosen[name] = {"error": entry.get("error_message", "error")}
            continue
        aggregate = entry.get("aggregate_name")
        if aggregate not in (None, "", "median"):
            continue
        if aggregate == "median" or name not in chosen:
            chosen[name] = entry
    return chosen


def target(routine, block):
    if routine == "idleRoutine":
        return None
    if routine in PER_SAMPLE:
        return ("vs_limit", SUM_TARGET) if block >= 64 else None
    return ("vs_empty", EMPTY_TARGET)


def pivot(title, routines, blocks, cell):
    print(f"**{title}**")
    print()
    print("| routine | " + " | ".join(str(b) for b in blocks) + " |")
    print("|---|" + "---:|" * len(blocks))
    for routine in routines:
        print(f"| {routine} | " + " | ".join(cell(routine, b) for b in blocks) + " |")
    print()


def main(path):
    with open(path) as handle:
        results = json.load(handle)
    context = results.get("context", {})
    print(f"Run of {context.get('date', '?')}: {context.get('target', '?')}, "
          f"{context.get('compiler', '?')}, {context.get('num_cpus', '?')} CPUs at "
          f"{context.get('mhz_per_cpu', '?')} MHz, load average "
          f"{', '.join(f'{x:.1f}' for x in context.get('load_avg', []))} at the start")
    print()
    chosen = chosen_entries(results)
    table = {}
    for name, entry in chosen.items():
        match = ROUTINE_NAME.match(name)
        if match:
            table[(match.group(1), int(match.group(2)))] = entry
    routines = [r for r in ROUTINES if any(k[0] == r for k in table)]
    routines += sorted({k[0] for k in table} - set(routines))
    blocks = sorted({k[1] for k in table})

    def value(key, digits):
        def cell(routine, block):
            entry = table.get((routine, block))
            if entry is None:
                return ""
            if "error" in entry:
                return "error"
            return f"{entry[key]:.{digits}f}"
        return cell

    def judged(key):
        def cell(routine, block):
            entry = table.get((routine, block))
            if entry is None or "error" in entry:
                return "" if entry is None else "error"
            text = f"{entry[key]:.2f}"
            wanted = target(routine, block)
            if wanted is not None and wanted[0] == key and entry[key] > wanted[1]:
                text = f"**{text}**"
            return text
        return cell

    if table:
        routine_tables(table, routines, blocks, value, judged)
    paths = sorted(name for name in chosen
                   if not ROUTINE_NAME.match(name) and not HOST_NAME.match(name)
                   and name != HOST_INPUT and not MEMORY_NAME.match(name))
    if paths:
        period_table(chosen, paths)
    host_table(chosen)
    memory_table(chosen)


def routine_tables(table, routines, blocks, value, judged):
    pivot("ns per block", routines, blocks, value("block_ns", 2))
    pivot("ns per sample", routines, blocks, value("sample_ns", 4))
    limits = {routine: next((e.get("label", "") for (r, _), e in table.items()
                             if r == routine and "label" in e), "") for routine in routines}
    pivot("x limit: the routine over its bare limit (bold: above the target " f"{SUM_TARGET})",
          [f"{r} ({limits[r]})" if limits[r] else r for r in routines], blocks,
          lambda shown, block: judged("vs_limit")(shown.split(" (")[0], block))
    pivot(f"x empty: the routine over the empty routine (bold: above the target {EMPTY_TARGET})",
          routines, blocks, judged("vs_empty"))


def period_table(chosen, paths):
    print("| path | ns/call | ignored event ns | x ignored event |")
    print("|---|---:|---:|---:|")
    for name in paths:
        entry = chosen[name]
        shown = name.replace("/manual_time", "")
        if "error" in entry:
            print(f"| {shown} | error: {entry['error']} | | |")
            continue
        print(f"| {shown} | {entry['call_ns']:.1f} | {entry['ignored_event_ns']:.1f} "
              f"| {entry['vs_ignored_event']:.2f} |")
    print()


def host_table(chosen):
    runs = {HOST_NAME.match(name).group(1): entry for name, entry in chosen.items()
            if HOST_NAME.match(name)}
    if not runs:
        return
    print("**Through the host library: one instance, 44100 Hz, 64-sample blocks, a sine on Volts**")
    print()
    print("| method | sim s per wall s | idle: sim s per wall s | ns per block | idle ns per block "
          "| module's own ns per block | instances per core, with host "
          "| instances per core, module alone |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for method in [m for m in HOST_METHODS if m in runs] + sorted(set(runs) - set(HOST_METHODS)):
        entry = runs[method]
        if "error" in entry:
            print(f"| {method} | error: {entry['error']} |" + " |" * 6)
            continue
        own = entry["module_block_ns"]
        alone = f"{entry['module_instances_rt']:.0f}" if own > 0 else "not resolved"
        print(f"| {method} | {entry['sim_per_wall']:.0f} | {entry['idle_sim_per_wall']:.0f} "
              f"| {entry['block_ns']:.0f} | {entry['idle_block_ns']:.0f} "
              f"| {own:.1f} | {entry['instances_rt']:.0f} | {alone} |")
    print()
    signal = chosen.get(HOST_INPUT)
    if signal is not None:
        shown = (f"error: {signal['error']}" if "error" in signal
                 else f"{signal['block_ns']:.0f} ns per block")
        print(f"The host's computed sine (vxhost::Signal) alone: {shown}.")
        print()


def memory_table(chosen):
    runs = [(MEMORY_NAME.match(name).group(1), entry) for name, entry in sorted(chosen.items())
            if MEMORY_NAME.match(name)]
    if not runs:
        return
    print("**The tool with every output on: peak memory of the child process**")
    print()
    print("| run | peak MiB |")
    print("|---|---:|")
    for run, entry in runs:
        shown = f"error: {entry['error']}" if "error" in entry else f"{entry['peak_MiB']:.2f}"
        print(f"| {run} | {shown} |")
    print()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: ratio_table.py RESULTS.json")
    main(sys.argv[1])

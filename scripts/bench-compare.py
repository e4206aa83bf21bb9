#!/usr/bin/env python3
"""Compares builds of one Google Benchmark program (for example text_bench before and after a
change) on a noisy machine: runs them in turn, round after round, on one processor, and prints
for each row the first build's median time and every other build's median ratio to it, taken
round by round, with the smallest and largest ratio.

A round runs every build once, right after one another, so both see the same state of the
processor; a ratio from one round is worth more here than a median from separate runs, since
this machine's processors change speed from minute to minute.

Usage (Release builds; copy the first one aside before rebuilding):
    scripts/bench-compare.py [--cpu 1] [--rounds 9] [--filter REGEX] [--min-time 0.1] \\
        BEFORE AFTER [MORE...]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_once(binary, cpu, pattern, min_time):
    """One run of a build: {row name: real time in the row's own unit}, read from the JSON
    file that Google Benchmark writes beside its console output."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "rows.json")
        command = [binary, "--benchmark_filter=" + pattern, "--benchmark_min_time=%g" % min_time,
                   "--benchmark_out=" + out, "--benchmark_out_format=json"]
        if cpu is not None:
            command = ["taskset", "-c", str(cpu)] + command
        # Google Benchmark writes its header (processors, caches, load) to standard error on
        # every run: keep it, and show it only when the run fails.
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 0:
            sys.stderr.write(done.stderr.decode("utf-8", "replace"))
            raise SystemExit("%s failed with exit code %d" % (binary, done.returncode))
        with open(out) as f:
            report = json.load(f)
    return {row["name"]: row["real_time"] for row in report["benchmarks"]
            if row.get("run_type", "iteration") == "iteration" and "error_occurred" not in row}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpu", type=int, default=None, help="processor to pin every run to")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--filter", default=".", help="the benchmark rows to run (a regex)")
    parser.add_argument("--min-time", type=float, default=0.1, help="seconds per row and run")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    if len(args.builds) < 2:
        parser.error("give at least two builds to compare")

    rounds = []
    for r in range(args.rounds):
        rounds.append([run_once(b, args.cpu, args.filter, args.min_time) for b in args.builds])
        print("round %d of %d" % (r + 1, args.rounds), file=sys.stderr)

    names = [os.path.basename(b) for b in args.builds]
    # Every row of every build: one that only a later build has is shown as missing from the
    # first, not dropped.
    rows = sorted(set().union(*(run.keys() for runs in rounds for run in runs)))
    for row in rows:
        first = [runs[0][row] for runs in rounds if row in runs[0]]
        if first:
            line = "%-40s %s %10.2f" % (row, names[0], statistics.median(first))
        else:
            line = "%-40s %s %10s" % (row, names[0], "missing")
        for k in range(1, len(args.builds)):
            ratios = [runs[k][row] / runs[0][row] for runs in rounds
                      if row in runs[0] and row in runs[k] and runs[0][row] > 0]
            if ratios:
                line += "   %s %.3fx [%.2f-%.2f]" % (names[k], statistics.median(ratios),
                                                     min(ratios), max(ratios))
            elif first:
                line += "   %s missing" % names[k]
            else:
                times = [runs[k][row] for runs in rounds if row in runs[k]]
                line += ("   %s %.2f (no ratio)" % (names[k], statistics.median(times)) if times
                         else "   %s missing" % names[k])
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())

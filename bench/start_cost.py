#!/usr/bin/env python3
"""Prints what a command costs beyond starting /bin/true: runs each command
ROUNDS times, interleaved with /bin/true, and prints the medians of the wall
times and their difference in milliseconds.

    bench/start_cost.py [--rounds N] -- COMMAND [ARG...] [-- COMMAND [ARG...]]...

Example (a query that finds nothing, before and after a change):
    bench/start_cost.py -- old/fyndo -w zzzzunknown -f big.fyndora -- build/fyndo -w zzzzunknown -f big.fyndora
"""
import argparse
import statistics
import subprocess
import sys
import time


def run_once(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return (time.perf_counter() - start) * 1000.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("commands", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    words = args.commands
    if words and words[0] == "--":
        words = words[1:]
    commands, current = [], []
    for word in words:
        if word == "--":
            if current:
                commands.append(current)
            current = []
        else:
            current.append(word)
    if current:
        commands.append(current)
    if not commands:
        parser.error("no command given")
    everything = [["/bin/true"]] + commands
    times = [[] for _ in everything]
    for _ in range(args.rounds):
        for k, argv in enumerate(everything):
            times[k].append(run_once(argv))
    base = statistics.median(times[0])
    print(f"{'command':<60} {'median ms':>10} {'over true':>10}")
    for argv, series in zip(everything, times):
        median = statistics.median(series)
        text = " ".join(argv)
        print(f"{text[:60]:<60} {median:>10.3f} {median - base:>10.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Interleaved wall times of two (or more) fyndo builds over the seven
queries of compare.py on one index: each round runs every query once with
each build, alternating which goes first, and reads each answer whole from a
pipe as compare.py does.  Prints per-query medians in milliseconds, the
ratio of the last build to the first and the geometric means.

    bench/query_pair.py [--rounds N] [--cwd DIR] INDEX FYNDO_A FYNDO_B [FYNDO...]

Run it where the index was made (--cwd) so that the answers hold the paths
a benchmark sees.
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import QUERIES  # noqa: E402


def run_once(argv, cwd):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    proc.stdout.read()
    proc.wait()
    return (time.perf_counter() - start) * 1000.0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--cwd", default=".")
    parser.add_argument("index")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]
    times = {(b, q[0]): [] for b in builds for q in QUERIES}
    for r in range(args.rounds):
        for label, words, _, _ in QUERIES:
            for b in builds if r % 2 == 0 else builds[::-1]:
                times[(b, label)].append(run_once([b, "-w"] + words + ["-f", args.index], args.cwd))
    logs = {b: 0.0 for b in builds}
    print("%-16s %s %s" % ("query", " ".join("%9s" % ("build %d" % (i + 1)) for i in range(len(builds))), "ratio"))
    for label, _, _, _ in QUERIES:
        medians = [statistics.median(times[(b, label)]) for b in builds]
        for b, m in zip(builds, medians):
            logs[b] += math.log(m)
        print("%-16s %s %6.3f" % (label, " ".join("%9.2f" % m for m in medians), medians[-1] / medians[0]))
    means = [math.exp(logs[b] / len(QUERIES)) for b in builds]
    print("%-16s %s %6.3f" % ("geometric mean", " ".join("%9.2f" % m for m in means), means[-1] / means[0]))
    print("load average %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()

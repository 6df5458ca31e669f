#!/usr/bin/env python3
"""What word positions cost and what they answer, on the corpus of
bench/compare.sh (the Python 3.11 manual copied COPIES times, about 1 GB at
20): indexing with and without `WordPositions yes` (wall time, peak
memory, sizes, beside omindex's database of the same corpus), then the
seven queries of compare.py and twenty phrases of two and three words,
each a whole process, fyndo ranking by its positions file beside quest.

    bench/positions_bench.py FYNDO [--copies 20] [--rounds 3] [--query-rounds 7]
                             [--scratch /work/scratch/fyndo-compare] [--jobs N]

Every figure is a median over the rounds.  Run by hand (omindex alone takes
minutes); quest, omindex and python3.11-doc must be installed
(bench/compare.sh installs them).
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import QUERIES, QUEST_HIT, fyndo_hits, remove, run, size_of  # noqa: E402

DOCS = "/usr/share/doc/python3.11/html"

# Phrases of the manual's prose, two and three words; chosen for being
# common in the manual, not for how either tool answers them.
PHRASES = [
    "regular expression", "standard library", "context manager", "keyword argument",
    "default value", "file object", "command line", "return value", "event loop",
    "byte string", "base class", "class method", "error message", "thread safe",
    "abstract base class", "new in version", "the default value", "raised if the",
    "see also the", "as a string",
]


def build_corpus(scratch, copies):
    one = os.path.join(scratch, "one", "py")
    if not os.path.isdir(one):
        os.makedirs(one)
        subprocess.run("cd %s && find . -name '*.html' -print0 | xargs -0 cp --parents -t %s" % (DOCS, one),
                       shell=True, check=True)
    for i in range(1, copies + 1):
        c = os.path.join(scratch, "big", "c%02d" % i)
        if not os.path.isdir(c):
            shutil.copytree(one, c + ".tmp")
            os.rename(c + ".tmp", c)
    return "big"


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fyndo")
    ap.add_argument("--copies", type=int, default=20)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--query-rounds", type=int, default=7)
    ap.add_argument("--scratch", default="/work/scratch/fyndo-compare")
    ap.add_argument("--jobs", default="1", help="fyndo -j (1: one parser thread, as compare.py)")
    args = ap.parse_args()
    fyndo = os.path.abspath(args.fyndo)
    work = args.scratch
    os.makedirs(work, exist_ok=True)
    corpus = build_corpus(work, args.copies)
    out = os.path.join(work, "out-positions")
    os.makedirs(out, exist_ok=True)
    conf = os.path.join(out, "positions.conf")
    with open(conf, "w") as f:
        f.write("WordPositions yes\n")
    plain = os.path.join(out, "plain.fyndora")
    positions = os.path.join(out, "positions.fyndora")
    xdb = os.path.join(out, "xapian")

    rows = {"without": [], "with": []}
    for r in range(args.rounds):
        for name, cmd, target in (
                ("without", [fyndo, "-j", args.jobs, "-i", corpus, "-f", plain, "-v", "0"], plain),
                ("with", [fyndo, "-j", args.jobs, "-c", conf, "-i", corpus, "-f", positions, "-v", "0"], positions)):
            remove(target)
            s, kb, _ = run(cmd, work)
            rows[name].append((s, kb))
            print("round %d %-8s %7.2f s %8.1f MB" % (r + 1, name, s, kb / 1024), file=sys.stderr)
    if not os.path.isdir(xdb):
        print("omindex (once)...", file=sys.stderr)
        run(["omindex", "--db", xdb, "--url", "/", "--overwrite", corpus], work)

    med = {n: (statistics.median(s for s, _ in v), statistics.median(k for _, k in v)) for n, v in rows.items()}
    index_mb = size_of(positions) / 1e6
    companion_mb = size_of(positions + ".positions") / 1e6
    xapian_mb = size_of(xdb) / 1e6
    print("corpus %s (%d copies); %d rounds, medians; fyndo -j %s" % (corpus, args.copies, args.rounds, args.jobs))
    print("%-22s %9s %9s" % ("indexing", "seconds", "peak MB"))
    for name in ("without", "with"):
        print("%-22s %9.2f %9.1f" % ("WordPositions " + ("no" if name == "without" else "yes"),
                                     med[name][0], med[name][1] / 1024))
    print("time with/without %.3f (target at most 1.35); peak memory with/without %.3f (target at most 1.3)" % (
        med["with"][0] / med["without"][0], med["with"][1] / med["without"][1]))
    print("index %.1f MB + positions file %.1f MB = %.1f MB; omindex database %.1f MB; ratio %.3f "
          "(target at most 0.5)" % (index_mb, companion_mb, index_mb + companion_mb, xapian_mb,
                                    (index_mb + companion_mb) / xapian_mb))

    def fyndo_cmd(words):
        return [fyndo, "-w"] + words + ["-f", positions]

    def quest_cmd(query):
        return ["quest", "-d", xdb, "-s", "none", "-f", "default,wildcard,phrase", "-m", "100000000", query]

    def timed(cmds):
        times = {k: [] for k in cmds}
        hits = {}
        for _ in range(args.query_rounds):
            for key, (cmd, count) in cmds.items():
                s, _, o = run(cmd, work, capture=True)
                times[key].append(s * 1000)
                hits[key] = count(o)
        return {k: statistics.median(v) for k, v in times.items()}, hits

    print()
    print("%-18s %9s %7s %9s %7s %8s" % ("query", "fyndo ms", "hits", "quest ms", "hits", "ratio"))
    ratios = []
    for label, words, quest_query, _ in QUERIES:
        t, h = timed({"fyndo": (fyndo_cmd(words), lambda o: len(fyndo_hits(o))),
                      "quest": (quest_cmd(quest_query), lambda o: len(QUEST_HIT.findall(o)))})
        ratios.append(t["fyndo"] / t["quest"])
        print("%-18s %9.2f %7d %9.2f %7d %8.3f" % (label, t["fyndo"], h["fyndo"], t["quest"], h["quest"], ratios[-1]))
    print("seven queries: geometric mean of fyndo/quest %.3f (target at most 0.2)" % geomean(ratios))

    print()
    print("%-22s %9s %7s %9s %7s %8s" % ("phrase", "fyndo ms", "hits", "quest ms", "hits", "ratio"))
    phrase_ratios = []
    for phrase in PHRASES:
        t, h = timed({"fyndo": (fyndo_cmd(['"%s"' % phrase]), lambda o: len(fyndo_hits(o))),
                      "quest": (quest_cmd('"%s"' % phrase), lambda o: len(QUEST_HIT.findall(o)))})
        phrase_ratios.append(t["fyndo"] / t["quest"])
        print("%-22s %9.2f %7d %9.2f %7d %8.3f" % (phrase, t["fyndo"], h["fyndo"], t["quest"], h["quest"],
                                                  phrase_ratios[-1]))
    print("twenty phrases: geometric mean of fyndo/quest %.3f (target at most 0.3)" % geomean(phrase_ratios))


if __name__ == "__main__":
    main()

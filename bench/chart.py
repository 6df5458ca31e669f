#!/usr/bin/env python3
"""Draws fyndo beside its peers from the figures bench/compare.py printed.

Reads the output of bench/compare.sh (or of one bench/compare.py run) and
draws, for the last corpus in it (the largest), two panels: the seconds each
indexer took, and the milliseconds of each query for fyndo, quest and FTS5
(a logarithmic axis, every hit printed).  The chart is written as SVG, its
text as text, so that it shows in a browser and in a diff alike; it holds
no date or other figure the output did not print.

usage: bench/chart.py FIGURES.txt CHART.svg

Needs matplotlib (Debian: python3-matplotlib; bench/compare.sh installs it
when missing).
"""
import re
import sys


def parse(text):
    """The indexing and query tables of each corpus in the output, in order:
    [(corpus line, [(indexer, seconds)], [query names], {searcher: [ms]})]."""
    corpora = []
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("corpus "):
            heading = line
            indexers = []
            i += 2  # the indexing table's head
            while i < len(lines) and lines[i].strip() and not lines[i].startswith("ratios:"):
                name = lines[i][:18].strip()
                figures = lines[i][18:].split()
                indexers.append((name, float(figures[0])))
                i += 1
            while i < len(lines) and not lines[i].startswith("query "):
                i += 1
            if i == len(lines):
                raise SystemExit("chart.py: no query table after %r" % heading)
            searchers = re.findall(r"(\S+) ms", lines[i])
            queries, times = [], {name: [] for name in searchers}
            i += 1
            while i < len(lines) and lines[i].strip() and not lines[i].startswith("geometric mean"):
                row = lines[i]
                queries.append(row[:16].strip())
                figures = row[16:].split()
                for k, name in enumerate(searchers):
                    times[name].append(float(figures[2 * k]))
                i += 1
            corpora.append((heading, indexers, queries, times))
        i += 1
    if not corpora:
        raise SystemExit("chart.py: no corpus table in the figures")
    return corpora


def draw(corpus, out_path):
    import matplotlib

    matplotlib.use("svg")
    import matplotlib.pyplot as plt

    matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text
    matplotlib.rcParams["svg.hashsalt"] = "fyndo"  # the same figures give the same file
    heading, indexers, queries, times = corpus
    figure, (left, right) = plt.subplots(1, 2, figsize=(11, 4.6), gridspec_kw={"width_ratios": [1, 1.5]})
    fyndo_colour, peer_colour = "#2b6cb0", "#a0aec0"

    names = [name for name, _ in indexers]
    seconds = [s for _, s in indexers]
    colours = [fyndo_colour if "fyndo" in n or "stem+stop" in n else peer_colour for n in names]
    left.barh(range(len(names)), seconds, color=colours)
    left.set_yticks(range(len(names)))
    left.set_yticklabels(names)
    left.invert_yaxis()
    left.set_xlabel("seconds to index (less is better)")
    for k, s in enumerate(seconds):
        left.text(s, k, " %.1f" % s, va="center", fontsize=8)
    left.set_xlim(0, max(seconds) * 1.18)

    width = 0.8 / len(times)
    shades = {"fyndo": fyndo_colour, "quest": "#718096", "FTS5": "#cbd5e0"}
    for k, (name, ms) in enumerate(times.items()):
        offsets = [q + (k - (len(times) - 1) / 2) * width for q in range(len(queries))]
        right.bar(offsets, ms, width, label=name, color=shades.get(name, peer_colour))
    right.set_yscale("log")
    right.set_xticks(range(len(queries)))
    right.set_xticklabels(queries, rotation=30, ha="right", fontsize=8)
    right.set_ylabel("ms per query, whole process (log; less is better)")
    right.legend(frameon=False, fontsize=8)

    match = re.match(r"corpus (\S+): (.*?);", heading)
    figure.suptitle("fyndo beside its peers: %s" % (match.group(2) if match else heading), fontsize=11)
    figure.tight_layout()
    figure.savefig(out_path, metadata={"Date": None, "Creator": None})


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__.split("\n\n")[2])
    with open(sys.argv[1], encoding="utf-8") as figures:
        corpora = parse(figures.read())
    draw(corpora[-1], sys.argv[2])
    print("chart.py: wrote %s from %s" % (sys.argv[2], corpora[-1][0]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Side-by-side timing of fyndo and its peers on one document tree.

Run through bench/compare.sh, which installs the peers and builds the
corpora.  Every round runs each tool once, one after the other, so that the
load of the machine falls on all of them alike; the table shows medians.
Each run is a whole process; its wall time and peak memory come from wait4.

    compare.py FYNDO WORKDIR CORPUS_DIR [--rounds N] [--query-rounds N]
               [--shards N] [--skip-omindex]

CORPUS_DIR is given relative to WORKDIR (where every tool runs), so that all
tools store the same relative paths.
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# (label, fyndo words, quest query, FTS5 match expression)
QUERIES = [
    # "python" is on nearly every page: at default settings an index of more
    # than 10000 files drops it as too common, so the common word is one on
    # most pages but not all.
    ("common word", ["function"], "function", "function"),
    ("rare word", ["zipimporter"], "zipimporter", "zipimporter"),
    ("two-word and", ["list", "and", "dictionary"], "list AND dictionary", "list AND dictionary"),
    ("or", ["socket", "or", "thread"], "socket OR thread", "socket OR thread"),
    ("and-not", ["file", "not", "windows"], "file AND NOT windows", "file NOT windows"),
    ("prefix wildcard", ["co*"], "co*", "co*"),
    ("three-word and", ["import", "and", "module", "and", "function"],
     "import AND module AND function", "import AND module AND function"),
]

QUEST_HIT = re.compile(rb"^\d+: \[", re.M)


def run(cmd, cwd, capture=False, shell=False, cpu=None):
    """Runs one process to its end; gives (seconds, peak KB, output).  The
    process's CPU seconds (user + system) are appended to `cpu` when given."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, shell=shell, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    out = b""
    if capture:
        out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = 0
    if cpu is not None:
        cpu.append(usage.ru_utime + usage.ru_stime)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("failed (%d): %s\n%s" % (code, cmd, err.decode(errors="replace")))
    return seconds, usage.ru_maxrss, out


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(t, f)) for t, _, fs in os.walk(path) for f in fs)
    return os.path.getsize(path)


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def corpus_stats(root):
    files = 0
    total = 0
    for top, _, names in os.walk(root):
        for n in names:
            files += 1
            total += os.path.getsize(os.path.join(top, n))
    return files, total


def fts_sql(expression):
    return ("SELECT d.path, d.title, d.size FROM fts JOIN docs d ON d.id = fts.rowid"
            " WHERE fts MATCH '%s' ORDER BY fts.rank;" % expression)


def fyndo_hits(out):
    return [line.split(b" ")[1] for line in out.splitlines()
            if line and not line.startswith(b"#") and line != b"." and not line.startswith(b"err:")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("fyndo")
    ap.add_argument("workdir")
    ap.add_argument("corpus")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--query-rounds", type=int, default=7)
    ap.add_argument("--shards", type=int, default=2)
    ap.add_argument("--skip-omindex", action="store_true")
    # The peers' indexing (FTS5, omindex) in the first N rounds only: omindex
    # alone takes ten minutes a round over the 1 GB corpus.
    ap.add_argument("--peer-rounds", type=int, default=None)
    args = ap.parse_args()

    fyndo = os.path.abspath(args.fyndo)
    work = os.path.abspath(args.workdir)
    corpus = args.corpus
    out = os.path.join(work, "out-" + corpus.replace("/", "_"))
    os.makedirs(out, exist_ok=True)
    files, total = corpus_stats(os.path.join(work, corpus))
    mb = total / 1e6
    conf = os.path.join(out, "stem-stop.conf")
    with open(conf, "w") as f:
        f.write("UseStemming yes\nIgnoreWords FyndoDefault\n")

    fy_index = os.path.join(out, "fyndo.fyndora")
    fy_stem = os.path.join(out, "fyndo-stem.fyndora")
    fy_index_j2 = os.path.join(out, "fyndo-j2.fyndora")
    fy_stem_j2 = os.path.join(out, "fyndo-stem-j2.fyndora")
    fts_db = os.path.join(out, "fts5.db")
    xdb = os.path.join(out, "xapian")
    file_list = "find %s -type f -print0 | xargs -0 " % corpus

    indexers = [
        # "fyndo" parses on one thread (-j 1); the -j 2 rows on two.
        ("fyndo", lambda: [fyndo, "-j", "1", "-i", corpus, "-f", fy_index, "-v", "0"], fy_index, False),
        ("fyndo -j 2", lambda: [fyndo, "-j", "2", "-i", corpus, "-f", fy_index_j2, "-v", "0"], fy_index_j2, False),
        ("fyndo stem+stop", lambda: [fyndo, "-j", "1", "-c", conf, "-i", corpus, "-f", fy_stem, "-v", "0"],
         fy_stem, False),
        ("stem+stop -j 2", lambda: [fyndo, "-j", "2", "-c", conf, "-i", corpus, "-f", fy_stem_j2, "-v", "0"],
         fy_stem_j2, False),
        ("FTS5 script", lambda: [sys.executable, os.path.join(HERE, "fts5_load.py"), fts_db, corpus], fts_db, False),
        ("omindex", lambda: ["omindex", "--db", xdb, "--url", "/", "--overwrite", corpus], xdb, False),
        ("tokenizer tr|wc", lambda: file_list + "cat | tr -cs A-Za-z '\\n' | wc -l", None, True),
        ("read every file", lambda: file_list + "cat >/dev/null", None, True),
    ]
    if args.skip_omindex:
        indexers = [i for i in indexers if i[0] != "omindex"]

    # Warm the page cache.
    run(file_list + "cat >/dev/null", work, shell=True)

    times = {name: [] for name, *_ in indexers}
    cpus = {name: [] for name, *_ in indexers}
    peaks = {name: [] for name, *_ in indexers}
    sizes = {}
    peer_rounds = args.rounds if args.peer_rounds is None else max(1, min(args.peer_rounds, args.rounds))
    for r in range(args.rounds):
        for name, cmd, target, shell in indexers:
            if r >= peer_rounds and name in ("FTS5 script", "omindex"):
                continue
            if target:
                remove(target)
            s, kb, _ = run(cmd(), work, shell=shell, cpu=cpus[name])
            times[name].append(s)
            peaks[name].append(kb)
            if target:
                sizes[name] = size_of(target)
            print("round %d %-16s %7.2f s %8.1f MB" % (r + 1, name, s, kb / 1024), file=sys.stderr)

    print()
    print("corpus %s: %d files, %.1f MB; %d rounds (medians)%s" % (
        corpus, files, mb, args.rounds,
        "; FTS5 and omindex %d" % peer_rounds if peer_rounds != args.rounds else ""))
    print("%-18s %9s %9s %9s %10s %10s" % ("indexing", "seconds", "MB/s", "CPU s", "peak MB", "index MB"))
    med = {n: statistics.median(t) for n, t in times.items()}
    for name, *_ in indexers:
        print("%-18s %9.2f %9.1f %9.2f %10.1f %10s" % (
            name, med[name], mb / med[name], statistics.median(cpus[name]), statistics.median(peaks[name]) / 1024,
            "%.1f" % (sizes[name] / 1e6) if name in sizes else "-"))
    print("ratios: throughput fyndo/FTS5 %.2f" % (med["FTS5 script"] / med["fyndo"]), end="")
    if "omindex" in med:
        print(", fyndo/omindex %.2f; peak memory fyndo/omindex %.3f" % (
            med["omindex"] / med["fyndo"],
            statistics.median(peaks["fyndo"]) / statistics.median(peaks["omindex"])), end="")
    print("; stem+stop cost %+.0f%%" % (100 * (med["fyndo stem+stop"] / med["fyndo"] - 1)))
    print("-j 2 / -j 1: wall %.2f (stem+stop %.2f), peak memory %.2f" % (
        med["fyndo -j 2"] / med["fyndo"], med["stem+stop -j 2"] / med["fyndo stem+stop"],
        statistics.median(peaks["fyndo -j 2"]) / statistics.median(peaks["fyndo"])))

    # Queries, all hits printed, each a whole process.
    searchers = [
        ("fyndo", lambda q: [fyndo, "-w"] + q[1] + ["-f", fy_index],
         lambda o: len(fyndo_hits(o))),
        ("FTS5", lambda q: ["sqlite3", "-batch", fts_db, fts_sql(q[3])],
         lambda o: len(o.splitlines())),
    ]
    if not args.skip_omindex:
        searchers.insert(1, ("quest", lambda q: ["quest", "-d", xdb, "-s", "none", "-f", "default,wildcard",
                                                 "-m", "100000000", q[2]],
                             lambda o: len(QUEST_HIT.findall(o))))
    qtimes = {(q[0], s[0]): [] for q in QUERIES for s in searchers}
    hits = {}
    for r in range(args.query_rounds):
        for q in QUERIES:
            for name, cmd, count in searchers:
                s, _, o = run(cmd(q), work, capture=True)
                qtimes[(q[0], name)].append(s)
                hits[(q[0], name)] = count(o)
    print()
    head = "%-16s" % "query"
    for name, *_ in searchers:
        head += " %10s %7s" % (name + " ms", "hits")
    for name, *_ in searchers[1:]:
        head += " %9s" % ("fyndo/" + name)
    print(head)
    logs = {s[0]: [] for s in searchers}
    for q in QUERIES:
        line = "%-16s" % q[0]
        m = {}
        for name, *_ in searchers:
            m[name] = statistics.median(qtimes[(q[0], name)]) * 1000
            logs[name].append(math.log(m[name]))
            line += " %10.1f %7d" % (m[name], hits[(q[0], name)])
        for name, *_ in searchers[1:]:
            line += " %9.2f" % (m["fyndo"] / m[name])
        print(line)
    geo = {n: math.exp(sum(v) / len(v)) for n, v in logs.items()}
    line = "%-16s" % "geometric mean"
    for name, *_ in searchers:
        line += " %10.1f %7s" % (geo[name], "")
    for name, *_ in searchers[1:]:
        line += " %9.2f" % (geo["fyndo"] / geo[name])
    print(line)
    s, _, _ = run(["/bin/true"], work)
    print("(starting /bin/true: %.1f ms)" % (s * 1000))

    if args.shards > 1:
        sharded(args, fyndo, work, corpus, out, mb)


def sharded(args, fyndo, work, corpus, out, mb):
    """Indexes the corpus as N shards in parallel processes (xargs -P 2),
    merges them, and checks that the merged index answers the queries with
    the same hits as one run over the whole corpus.  A merge keeps every
    word of its inputs, while one run over more than 10000 files drops the
    words found on nearly every page (IgnoreLimit); so both sides here run
    with that removal turned off, and the single run is timed again with it."""
    parts = sorted(os.listdir(os.path.join(work, corpus)))
    n = args.shards
    groups = [parts[i * len(parts) // n:(i + 1) * len(parts) // n] for i in range(n)]
    shard_files = [os.path.join(out, "shard%d.fyndora" % (i + 1)) for i in range(n)]
    merged = os.path.join(out, "merged.fyndora")
    single = os.path.join(out, "single.fyndora")
    conf = os.path.join(out, "keep-all.conf")
    with open(conf, "w") as f:
        f.write("IgnoreLimit 101 10000\n")
    for i, g in enumerate(groups):
        with open(os.path.join(out, "shard%d.roots" % (i + 1)), "w") as f:
            f.write(" ".join(os.path.join(corpus, p) for p in g))
    one, par, mrg, mrg_peak = [], [], [], []
    for r in range(args.rounds):
        for f in shard_files + [merged, single]:
            remove(f)
        s, _, _ = run([fyndo, "-c", conf, "-i", corpus, "-f", single, "-v", "0"], work)
        one.append(s)
        cmd = ("printf '%%s\\n' %s | xargs -P 2 -I{} sh -c '%s -c %s -i $(cat %s/shard{}.roots) -f %s/shard{}.fyndora -v 0'"
               % (" ".join(str(i + 1) for i in range(n)), fyndo, conf, out, out))
        s, _, _ = run(cmd, work, shell=True)
        par.append(s)
        s, kb, _ = run([fyndo, "-M"] + shard_files + [merged, "-v", "0"], work)
        mrg.append(s)
        mrg_peak.append(kb)
    o = statistics.median(one)
    p = statistics.median(par)
    m = statistics.median(mrg)
    print()
    print("sharded: %d shards, xargs -P 2, IgnoreLimit 101 10000; %d rounds (medians)" % (n, args.rounds))
    print("  single run           %7.2f s  %6.1f MB/s" % (o, mb / o))
    print("  shards in parallel   %7.2f s" % p)
    print("  merge (-M)           %7.2f s  peak %.1f MB" % (m, statistics.median(mrg_peak) / 1024))
    print("  shards + merge       %7.2f s  %6.1f MB/s  (%.2fx the single run)" % (p + m, mb / (p + m), o / (p + m)))
    same = True
    for q in QUERIES + [("python", ["python"])]:
        _, _, a = run([fyndo, "-w"] + q[1] + ["-f", merged], work, capture=True)
        _, _, b = run([fyndo, "-w"] + q[1] + ["-f", single], work, capture=True)
        a, b = sorted(fyndo_hits(a)), sorted(fyndo_hits(b))
        if a != b:
            same = False
        print("  %-16s merged %6d hits, single run %6d hits%s" % (q[0], len(a), len(b), "" if a == b else "  DIFFER"))
    print("  merged searches give the same hit sets as the single run: %s" % ("yes" if same else "NO"))


if __name__ == "__main__":
    main()

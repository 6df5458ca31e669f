#!/usr/bin/env python3
"""Search speed over the index of a real document collection.

Indexes the HTML manual of python3.11-doc (installed with apt-get when it is
missing) with the given fyndo program, then runs a fixed set of queries, each
several times as its own process (the way the program is used), and prints
the median wall time per query and the number of hits.

    bench/search_bench.py build/fyndo [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DOCS = "/usr/share/doc/python3.11/html"

QUERIES = [
    ("common word", ["python"]),
    ("rare word", ["zipimporter"]),
    ("and", ["list", "and", "dictionary"]),
    ("or", ["socket", "or", "thread"]),
    ("not", ["not", "python"]),
    ("wildcard", ["co*"]),
    ("meta qualifier", ["generator=docutils"]),
    ("mixed", ["(file", "or", "path)", "not", "windows"]),
]


def ensure_docs():
    if os.path.isdir(DOCS):
        return
    subprocess.run(["apt-get", "update", "-qq"], check=True)
    subprocess.run(["apt-get", "install", "-y", "-qq", "python3.11-doc"], check=True)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    fyndo = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    ensure_docs()
    work = tempfile.mkdtemp(prefix="fyndo-bench-")
    try:
        conf = os.path.join(work, "bench.conf")
        with open(conf, "w") as f:
            f.write("MetaNames generator\nIndexOnly .html\n")
        index = os.path.join(work, "python.fyndora")
        start = time.perf_counter()
        subprocess.run([fyndo, "-c", conf, "-i", DOCS, "-f", index, "-v", "0"], check=True,
                       stdout=subprocess.DEVNULL)
        print("indexed %s in %.2f s, index %d bytes" % (DOCS, time.perf_counter() - start, os.path.getsize(index)))
        print("%-16s %10s %8s" % ("query", "median ms", "hits"))
        for name, words in QUERIES:
            times = []
            hits = "-"
            for _ in range(runs):
                start = time.perf_counter()
                out = subprocess.run([fyndo, "-w"] + words + ["-f", index], check=True,
                                     stdout=subprocess.PIPE).stdout
                times.append(time.perf_counter() - start)
            for line in out.split(b"\n"):
                if line.startswith(b"# Number of hits: "):
                    hits = line[18:].decode()
            print("%-16s %10.2f %8s" % (name, statistics.median(times) * 1000, hits))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

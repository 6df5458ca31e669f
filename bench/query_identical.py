#!/usr/bin/env python3
"""Checks that two builds of fyndo give the same answers, byte for byte, to
many generated queries: operators in every place, groups closed, unclosed
and surplus, "not" and META names before groups, stop words, wildcards,
phrases, NEAR rows, words the word reader cuts, words that lose a full stop
at their end (held whole too, from comments), character references, pieces
typed without a space.  The indexes (written by OLD): plain; stemmed with
the built-in stop words; META names with word positions; UTF-8 documents.
Each query is searched in each index alone and in pairs (a second index
file reads the first one's grouped query), with -p on the META index.
Prints "identical" and the count, or the first differences and exits 1.

    bench/query_identical.py OLD_FYNDO NEW_FYNDO [CORPUS_DIR] [--queries N] [--seed S]
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

PIECES = [
    "python", "module", "the", "of", "a", "file", "list", "x", "dict*", "co*", "th*", "*x", "zzq*",
    "utf-8", "e-mail", "rock-and-roll", "x_y", "\\=", "a\\=b", "description", "Description", "title",
    "keywords", "&#41;&", "&#40;x", "&#40;", "&#41;", "&#40;co*", "caf&eacute;", "caf\u00e9", "-",
    "NEAR", "NEAR/3", "near", "and", "or", "not", "AND", "Not", "(", ")", "=", "\"",
    "\"regular expression\"", "\"the file\"", "\"--\"", "\"utf-8 string\"", "\"co*\"", "string",
    "function", "class", "return", "value", "error", "socket", "thread", "type.", "e.g.", "true.)",
    "\"element type.\"", "(value.",
]
GAPS = [" "] * 8 + ["", "(", ")", "=", "\""]


def generate(rng):
    count = rng.randint(1, 10)
    text = ""
    for i in range(count):
        if i:
            text += rng.choice(GAPS)
        text += rng.choice(PIECES)
    return text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("corpus", nargs="?", default="/usr/share/doc/python3.11/html")
    ap.add_argument("--queries", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    old, new = os.path.realpath(a.old), os.path.realpath(a.new)
    with tempfile.TemporaryDirectory(prefix="fyndo-queries-") as work:
        confs = {
            "plain": "",
            "stem": "UseStemming yes\nIgnoreWords FyndoDefault\n",
            "meta": "MetaNames description keywords\nPropertyNames description\nWordPositions yes\n",
            "utf8": "DocumentEncoding utf-8\nIgnoreWords FyndoDefault\n",
        }
        indexes = {}
        for name, conf in confs.items():
            conf_path = os.path.join(work, name + ".conf")
            with open(conf_path, "w") as f:
                f.write(conf)
            indexes[name] = os.path.join(work, name + ".fyndora")
            subprocess.run([old, "-c", conf_path, "-i", a.corpus, "-f", indexes[name], "-v", "0"],
                           check=True, stdout=subprocess.DEVNULL)
        searches = [[indexes[n]] for n in confs] + [
            [indexes["plain"], indexes["stem"]], [indexes["stem"], indexes["utf8"], indexes["plain"]],
            [indexes["meta"], indexes["plain"]],
        ]
        rng = random.Random(a.seed)
        differences = 0
        runs = 0
        for _ in range(a.queries):
            query = generate(rng)
            for files in searches:
                args = ["-w", query]
                for f in files:
                    args += ["-f", f]
                if files[0] == indexes["meta"]:
                    args += ["-p", "description"]
                answers = [subprocess.run([b] + args, capture_output=True).stdout for b in (old, new)]
                runs += 1
                if answers[0] != answers[1]:
                    differences += 1
                    if differences <= 5:
                        print("differs: -w %r on %s" % (query, " ".join(os.path.basename(f) for f in files)))
        if differences:
            print("%d of %d searches differ" % (differences, runs))
            sys.exit(1)
        print("identical (%d searches of %d queries)" % (runs, a.queries))


if __name__ == "__main__":
    main()

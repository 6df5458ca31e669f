#!/usr/bin/env python3
"""Indexes a documentation tree (/usr/share/doc by default) with the default
configuration and with doc/doc-tree.conf, RUNS times each, interleaved, and
prints for each the distinct words, files, index size, the median seconds
and peak memory (/usr/bin/time), and the lines said on standard error.

Then counts the junk words the doc-tree.conf index still holds.  A junk word
is one that occurs in no decoded text of the tree.  The decoded text is made
apart from fyndo, one file at a time, into a mirror of the tree (same
names): a .gz file is decompressed with zcat, a PDF file read with
pdftotext, a manual page (roff with a .TH line, compressed or not, as
file(1) says) rendered with man -l, other text copied, and a file that file(1) calls
binary (after decompression) left empty.  The mirror is indexed with
DocumentEncoding utf-8 and no filters (the reference); a word of the
doc-tree.conf index that the reference lacks is junk.  Junk words are
counted by the kind of the files they occur in (a word in files of several
kinds counts for each), with examples.

    bench/doc_tree_bench.py [--fyndo build/fyndo] [--tree /usr/share/doc]
                            [--work DIR] [--runs 3] [--jobs 2]
With --runs 0 the indexes already in --work are used again, untimed; with
--keep-mirror the decoded mirror too.
"""
import argparse
import collections
import gzip
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAN_SUFFIX = re.compile(r"\.[0-9][a-z]*(\.gz)?$")


def run_index(fyndo, tree, index, config, jobs):
    args = ["/usr/bin/time", "-f", "TIME %e %M", fyndo, "-v", "0", "-j", str(jobs), "-i", tree, "-f", index]
    if config:
        args[6:6] = ["-c", config]
    result = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lines = result.stderr.decode("utf-8", "replace").splitlines()
    seconds, peak_kb = lines[-1].split()[1:3]
    if result.returncode != 0:
        sys.exit("fyndo failed: %s" % "\n".join(lines[-5:]))
    return float(seconds), int(peak_kb) / 1024, lines[:-1]


def counts(fyndo, index):
    """Distinct words and files from the header's Counts line."""
    with subprocess.Popen([fyndo, "-D", index], stdout=subprocess.PIPE) as dump:
        for line in dump.stdout:
            match = re.match(rb"# Counts: (\d+) words, (\d+) files", line)
            if match:
                dump.kill()
                return int(match.group(1)), int(match.group(2))
    return 0, 0


def words_and_files(fyndo, index):
    """Every word with the paths of its files, from the index dump (at
    verbosity 4 a location shows its file's path, then its rank)."""
    words = {}
    dump = subprocess.run([fyndo, "-D", index, "-v", "4"], stdout=subprocess.PIPE, check=True).stdout
    header_done = False
    for line in dump.split(b"\n"):
        if not header_done:
            header_done = line[:1] not in (b"#",) and len(line) > 0
            continue
        if not line:
            break  # the file records follow the word section
        colon = line.find(b": /")
        if colon > 0:
            words[line[:colon]] = {token.decode("utf-8", "surrogateescape")
                                   for token in line[colon + 2:].split() if token.startswith(b"/")}
    return words


def file_kinds(tree):
    """file(1)'s verdict on every regular file of the tree."""
    listing = []
    for folder, _dirs, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                listing.append(path)
    return file_kinds_of(listing)


def file_kinds_of(listing):
    """file(1)'s verdict on each file: its MIME type and encoding."""
    out = subprocess.run(["file", "-N", "-b", "--mime-type", "--mime-encoding", "-f", "-"],
                         input="\n".join(listing).encode("utf-8", "surrogateescape"), stdout=subprocess.PIPE).stdout
    return dict(zip(listing, out.decode("utf-8", "replace").splitlines()))


def is_roff(verdict):
    return verdict.startswith("text/troff")


def man_text(data):
    """A manual page as man shows it; other roff (no .TH line), or a page man
    does not finish in a minute, as it stands."""
    if not re.search(rb"^\.TH ", data, re.M):
        return data
    try:
        with subprocess.Popen(["man", "-l", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, start_new_session=True) as man:
            try:
                return man.communicate(data, timeout=60)[0]
            except subprocess.TimeoutExpired:
                os.killpg(man.pid, signal.SIGKILL)
                man.communicate()
                return data
    except OSError:
        return data


def kind_of(path, verdict):
    """The kind a file is counted under, by its name and by file(1)."""
    if path.endswith(".gz"):
        return "manual page (.N.gz)" if MAN_SUFFIX.search(path) else "other .gz"
    if path.endswith(".pdf"):
        return "PDF"
    if verdict.endswith("binary"):
        return "binary"
    if is_roff(verdict):
        return "roff, not compressed"
    if verdict.startswith("text/html"):
        return "HTML"
    return "other text"


def decode_tree(tree, mirror, verdicts):
    """The decoded text of every file, into a mirror of the tree.  Compressed
    files are decompressed first and then judged by file(1) like the rest."""
    if os.path.exists(mirror):
        shutil.rmtree(mirror)
    made = collections.Counter()
    decompressed = []
    for path, verdict in verdicts.items():
        target = os.path.join(mirror, os.path.relpath(path, tree))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        text = b""
        if path.endswith(".gz"):
            try:
                with gzip.open(path, "rb") as f:
                    text = f.read()
                decompressed.append(target)
            except (OSError, EOFError):
                text = b""
        elif path.endswith(".pdf"):
            text = subprocess.run(["pdftotext", "-q", "-enc", "UTF-8", path, "-"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL).stdout
        elif is_roff(verdict):
            with open(path, "rb") as f:
                text = man_text(f.read())
        elif not verdict.endswith("binary"):
            with open(path, "rb") as f:
                text = f.read()
        made[kind_of(path, verdict)] += 1
        with open(target, "wb") as f:
            f.write(text)
    for target, verdict in file_kinds_of(decompressed).items():
        if is_roff(verdict):
            with open(target, "rb") as f:
                text = man_text(f.read())
        elif verdict.endswith("binary"):
            text = b""
        else:
            continue
        with open(target, "wb") as f:
            f.write(text)
    return made


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fyndo", default=os.path.join(ROOT, "build", "fyndo"))
    ap.add_argument("--tree", default="/usr/share/doc")
    ap.add_argument("--work", default="/tmp/fyndo-doc-tree")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--keep-mirror", action="store_true", help="use the decoded mirror already in --work")
    args = ap.parse_args()
    fyndo, tree, work = os.path.abspath(args.fyndo), os.path.abspath(args.tree), os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    doc_conf = os.path.join(ROOT, "doc", "doc-tree.conf")
    configs = [("default", None), ("doc-tree.conf", doc_conf)]

    with open("/proc/loadavg") as f:
        print("load before: %s" % " ".join(f.read().split()[:3]))
    times = collections.defaultdict(list)
    said = {}
    if args.runs == 0:
        configs_to_time = []
    else:
        configs_to_time = configs
    for _ in range(args.runs):
        for name, config in configs:
            seconds, peak, lines = run_index(fyndo, tree, os.path.join(work, name + ".fyndora"), config, args.jobs)
            times[name].append((seconds, peak))
            said[name] = lines
    with open("/proc/loadavg") as f:
        print("load after: %s" % " ".join(f.read().split()[:3]))
    print("\n%-14s %12s %7s %9s %13s %8s %14s" % ("configuration", "words", "files", "index MB", "median s",
                                                  "peak MB", "stderr lines"))
    for name, _config in configs_to_time:
        index = os.path.join(work, name + ".fyndora")
        words, files = counts(fyndo, index)
        runs = times[name]
        print("%-14s %12d %7d %9.1f %6.1f (%s) %8.0f %14d" % (
            name, words, files, os.path.getsize(index) / 1e6, statistics.median(s for s, _ in runs),
            " ".join("%.1f" % s for s, _ in runs), statistics.median(p for _, p in runs), len(said[name])))
    for line in said.get("doc-tree.conf", [])[:10]:
        print("  doc-tree.conf said: %s" % line)

    verdicts = file_kinds(tree)
    mirror = os.path.join(work, "decoded")
    made = decode_tree(tree, mirror, verdicts) if not args.keep_mirror else collections.Counter(
        kind_of(path, verdict) for path, verdict in verdicts.items())
    reference_conf = os.path.join(work, "reference.conf")
    with open(reference_conf, "w") as f:
        f.write("DocumentEncoding utf-8\n")
    reference = os.path.join(work, "reference.fyndora")
    run_index(fyndo, mirror, reference, reference_conf, args.jobs)
    reference_words = words_and_files(fyndo, reference)
    doc_words = words_and_files(fyndo, os.path.join(work, "doc-tree.conf.fyndora"))
    junk = [word for word in doc_words if word not in reference_words]
    print("\nreference (decoded mirror): %d words; doc-tree.conf: %d words, %d junk (%.1f%%)" % (
        len(reference_words), len(doc_words), len(junk), 100.0 * len(junk) / max(len(doc_words), 1)))

    by_kind, only_kind, examples = collections.Counter(), collections.Counter(), collections.defaultdict(list)
    junk_files = collections.Counter()
    for word in junk:
        kinds = set()
        for path in doc_words[word]:
            kinds.add(kind_of(path, verdicts.get(path, "")))
            junk_files[path] += 1
        for kind in kinds:
            by_kind[kind] += 1
            if len(examples[kind]) < 6 and len(word) < 30:
                examples[kind].append(word.decode("utf-8", "backslashreplace"))
        if len(kinds) == 1:
            only_kind[next(iter(kinds))] += 1
    print("\n%-22s %7s %11s %11s  examples" % ("kind of file", "files", "junk words", "only there"))
    for kind in sorted(set(made) | set(by_kind), key=lambda k: -by_kind[k]):
        print("%-22s %7d %11d %11d  %s" % (kind, made[kind], by_kind[kind], only_kind[kind],
                                            " ".join(examples[kind])))
    print("\nfiles with the most junk words:")
    for path, count in junk_files.most_common(8):
        print("  %7d  %s (%s)" % (count, path, verdicts.get(path, "?")))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Installs fyndo into scratch directories and runs the installed program.

Two installs are made from the build tree: one with --prefix, one with
DESTDIR under the configured prefix.  Both must hold the program, the spider
script, the two manual pages and the sample configuration, in the GNU
directories.  The sample configuration must point "spiderdirectory" at the
directory the spider script is installed in.  The installed program then
prints its version, accepts every directive of the installed sample
configuration once uncommented, indexes the bundled sample/ as its own
configuration says and searches it, and indexes with the installed sample
configurations (sample.conf, doc-tree.conf) as they are.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)
    return condition


def run(cmd, cwd=None, env=None):
    return subprocess.run(cmd, cwd=cwd, env=env, capture_output=True)


def installed_files(root, dirs):
    files = {
        "program": os.path.join(root, dirs["bindir"], "fyndo"),
        "web program": os.path.join(root, dirs["bindir"], "fyndo-web"),
        "page 1": os.path.join(root, dirs["mandir"], "man1", "fyndo.1"),
        "web page 1": os.path.join(root, dirs["mandir"], "man1", "fyndo-web.1"),
        "page 5": os.path.join(root, dirs["mandir"], "man5", "fyndo.conf.5"),
        "sample": os.path.join(root, dirs["docdir"], "sample.conf"),
        "spider": os.path.join(root, dirs["libexecdir"], "fyndo", "doverazudev.pl"),
    }
    for what, path in files.items():
        check(os.path.isfile(path), "%s not installed at %s" % (what, path))
    return files


def split_sample(text):
    """The sample's directives, uncommented: those before the crawler's part,
    and the crawler's."""
    general, crawler, in_crawler = [], [], False
    for line in text.splitlines():
        if re.match(r"^# -+ Web crawler", line):
            in_crawler = True
        if re.match(r"^#[A-Za-z]", line):
            (crawler if in_crawler else general).append(line[1:])
    return "\n".join(general) + "\n", "\n".join(crawler) + "\n"


def exercise(files, source, work):
    fyndo = files["program"]
    version = run([fyndo, "-V"])
    check(version.returncode == 0 and version.stdout == b"FYNDORA 1.3.1a\n",
          "installed fyndo -V printed %r" % version.stdout)

    sample_text = open(files["sample"], encoding="latin-1").read()
    general, crawler = split_sample(sample_text)
    check("IndexDir" in general and "spiderdirectory" in crawler,
          "the sample configuration lacks its directives")
    with open(os.path.join(work, "general.conf"), "w", encoding="latin-1") as f:
        f.write(general)
    with open(os.path.join(work, "crawl.conf"), "w", encoding="latin-1") as f:
        f.write(crawler)
    # Every directive of the sample is accepted by the source it belongs to
    # (read by a search, which reads its configuration files before anything
    # else and reports any line it does not know).
    result = run([fyndo, "-C", "general.conf", "-w", "x", "-f", "none.fyndora"], cwd=work)
    check(result.returncode != 1 and b"Bad directive" not in result.stdout,
          "uncommented sample directives: status %d, %r"
          % (result.returncode, result.stdout + result.stderr))
    result = run([fyndo, "-S", "http", "-C", "crawl.conf", "-w", "x", "-f", "none.fyndora"], cwd=work)
    check(result.returncode != 1 and b"Bad directive" not in result.stdout,
          "uncommented crawler directives: status %d, %r"
          % (result.returncode, result.stdout + result.stderr))

    # The bundled sample, indexed as its own configuration says, then
    # searched for plain words and for a META name with its property.
    shutil.copytree(os.path.join(source, "sample"), os.path.join(work, "sample"))
    result = run([fyndo, "-c", "sample/fyndo.conf"], cwd=work)
    check(result.returncode == 0 and result.stdout.endswith(b"Indexing done!\n"),
          "indexing the sample: status %d, %r" % (result.returncode, result.stdout + result.stderr))
    answers = [
        (["-w", "harbour", "and", "hours"],
         '1000 sample/docs/index.html "Harbour Library: opening hours" '),
        (["-w", "author=holt", "-p", "author"], ' "Mira Holt"'),
    ]
    for words, hit in answers:
        result = run([fyndo, "-f", "sample.fyndora"] + words, cwd=work)
        lines = result.stdout.decode("latin-1").splitlines()
        check(result.returncode == 0 and lines[:1] == ["# FYNDO format 1.3"]
              and "# Name: Harbour Library sample" in lines
              and any(l.startswith("# Number of hits: ") for l in lines)
              and any(hit in l for l in lines) and lines[-1:] == ["."],
              "searching the sample for %s: %r" % (" ".join(words), result.stdout))

    # The installed sample configurations work as they are.
    for sample in ("sample.conf", "doc-tree.conf"):
        path = os.path.join(os.path.dirname(files["sample"]), sample)
        result = run([fyndo, "-c", path, "-i", "sample/docs", "-f", "plain.fyndora"], cwd=work)
        check(result.returncode == 0 and result.stdout.endswith(b"Indexing done!\n"),
              "indexing with the installed %s: %r" % (sample, result.stdout + result.stderr))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--prefix", required=True, help="the configured install prefix")
    for name in ("bindir", "mandir", "docdir", "libexecdir"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    dirs = {n: getattr(args, n) for n in ("bindir", "mandir", "docdir", "libexecdir")}

    scratch = tempfile.mkdtemp(prefix="fyndo-install-")
    try:
        prefix = os.path.join(scratch, "prefix")
        result = run([args.cmake, "--install", args.build, "--prefix", prefix])
        if check(result.returncode == 0, "cmake --install --prefix failed: %r" % result.stderr):
            files = installed_files(prefix, dirs)
            if "program" in files and os.path.isfile(files["program"]):
                work = os.path.join(scratch, "work")
                os.mkdir(work)
                exercise(files, args.source, work)

        dest = os.path.join(scratch, "dest")
        env = dict(os.environ, DESTDIR=dest)
        result = run([args.cmake, "--install", args.build], env=env)
        if check(result.returncode == 0, "cmake --install with DESTDIR failed: %r" % result.stderr):
            root = dest + args.prefix
            files = installed_files(root, dirs)
            spider_dir = os.path.join(args.prefix, dirs["libexecdir"], "fyndo")
            if os.path.isfile(files["sample"]):
                sample = open(files["sample"], encoding="latin-1").read()
                check(re.search(r"^#?spiderdirectory %s$" % re.escape(spider_dir), sample, re.M),
                      "the sample's spiderdirectory is not %s" % spider_dir)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

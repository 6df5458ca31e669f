#!/usr/bin/env python3
"""Checks the manual pages of fyndo.

  render    every page renders with groff's man macros without a single
            warning, for the default device and for a terminal (exit 77,
            counted as skipped, when groff is not installed);
  coverage  every option of the program and every configuration directive
            has its own entry in the pages, and every option that the
            program's usage text lists is among them.
"""
import argparse
import re
import shutil
import subprocess
import sys

# Options the program accepts (-C is accepted though the usage text omits it).
OPTIONS = ["-i", "-S", "-c", "-C", "-f", "-l", "-v", "-w", "-t", "-m", "-p",
           "-d", "-M", "-D", "-V", "-h", "-j", "-u", "-R"]

# Directives of the general configuration, of the file-system source and of
# the crawler.
DIRECTIVES = [
    "IndexDir", "NoContents", "IndexFile", "IndexReport", "MinWordLimit",
    "IndexComments", "MaxWordLimit", "WordCharacters", "BeginCharacters",
    "EndCharacters", "IgnoreLastChar", "IgnoreFirstChar", "ReplaceRules",
    "FollowSymLinks", "IndexName", "IndexDescription", "IndexPointer",
    "IndexAdmin", "UseStemming", "IgnoreTotalWordCountWhenRanking",
    "MetaNames", "PropertyNames", "IgnoreWords", "IgnoreLimit",
    "IndexVerbose", "DocumentEncoding", "IgnoreAccents", "StemmingLanguage",
    "IndexOnly", "FileFilter", "FilterTimeLimit", "BinaryFiles", "WordPositions",
    "IndexMemory",
    "FileRules pathname contains", "FileRules directory contains",
    "FileRules filename contains", "FileRules title contains",
    "FileRules filename is",
    "maxdepth", "delay", "tmpdir", "spiderdirectory", "equivalentserver",
    "maxpagesize", "spidertimelimit",
]

# Words that must appear somewhere in the pages: the structure letters'
# meanings, the operators and the special values.
PHRASES = ["FyndoDefault", "index.fyndora", "doverazudev.pl", "Windows-1252",
           "UTF-8", "# Search words:", "# DocProperty", "# Number of hits:",
           "err:", "Stemming Applied"]


def plain(line):
    """The text of a roff line without macro name, fonts and escapes."""
    line = re.sub(r"^\.[A-Za-z]+\s*", "", line)
    line = re.sub(r"\\f[BIRP]", "", line)
    line = (line.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\")
            .replace("\\&", "").replace("\\|", ""))
    return line.replace('"', "").strip()


def entries(text):
    """Heads of the tagged paragraphs (.TP and .TQ) of a page."""
    lines = text.splitlines()
    return [plain(lines[i + 1]) for i, line in enumerate(lines[:-1])
            if line.startswith((".TP", ".TQ"))]


def render(pages):
    groff = shutil.which("groff")
    if not groff:
        print("groff is not installed; nothing rendered")
        return 77
    failed = False
    for page in pages:
        for device in ([], ["-Tutf8"]):
            cmd = [groff, "-man", "-ww", "-z"] + device + [page]
            run = subprocess.run(cmd, capture_output=True, text=True)
            if run.returncode != 0 or run.stderr:
                print("%s: %s" % (" ".join(cmd), run.stderr or "status %d" % run.returncode))
                failed = True
    return 1 if failed else 0


def coverage(pages, fyndo):
    texts = [open(p, encoding="utf-8").read() for p in pages]
    heads = [h for t in texts for h in entries(t)]
    everything = "\n".join(plain(l) for t in texts for l in t.splitlines())
    missing = []
    usage = subprocess.run([fyndo, "-h"], capture_output=True, text=True).stdout
    listed = re.findall(r"^\s+(-[A-Za-z]) :", usage, re.M)
    if len(listed) < 10:
        missing.append("(the usage text lists only %r)" % listed)
    for option in OPTIONS + sorted(set(listed) - set(OPTIONS)):
        if not any(re.match(re.escape(option) + r"(\s|$)", h) for h in heads):
            missing.append("option " + option)
    for directive in DIRECTIVES:
        if not any(re.match(re.escape(directive) + r"(\s|$)", h) for h in heads):
            missing.append("directive " + directive)
    for phrase in PHRASES:
        if phrase not in everything:
            missing.append("phrase " + phrase)
    for item in missing:
        print("not documented:", item)
    return 1 if missing else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=["render", "coverage"])
    parser.add_argument("--fyndo")
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    if args.check == "render":
        return render(args.pages)
    return coverage(args.pages, args.fyndo)


if __name__ == "__main__":
    sys.exit(main())
